#pragma once

#include "meshwright/tiletypes.h"

#include <set>
#include <string>
#include <vector>

namespace meshwright {

// The text of a GDAL virtual mosaic ("NAME.vrt") of the grid's GeoTIFF
// tiles, which lie beside it: one raster over all tiles, each placed by its
// index, empty where no tile is. Empty when the grid has no tiles or spans
// more cells than a raster can.
std::string mosaicVrt(const std::string& name, const TileGeometry& geometry,
                      const std::set<TileIndex>& tiles, const std::string& wkt);

// The tiles that a mosaic of the grid NAME (the text of its "NAME.vrt")
// lists by the name the engine gives them, "NAME_TX_TY.tif" in the mosaic's
// folder; entries that are not exactly such a name are not the engine's.
std::vector<TileIndex> mosaicTiles(const std::string& name, const std::string& text);

} // namespace meshwright
