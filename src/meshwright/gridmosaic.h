#pragma once

#include "meshwright/pgdpfile.h"

#include <set>
#include <string>

namespace meshwright {

// The text of a GDAL virtual mosaic ("NAME.vrt") of the grid's GeoTIFF
// tiles, which lie beside it: one raster over all tiles, each placed by its
// index, empty where no tile is. Empty when the grid has no tiles or spans
// more cells than a raster can.
std::string mosaicVrt(const std::string& name, const TileGeometry& geometry,
                      const std::set<TileIndex>& tiles, const std::string& wkt);

} // namespace meshwright
