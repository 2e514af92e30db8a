#pragma once

#include "meshwright/geokeylist.h"
#include "meshwright/geotiffwriter.h"
#include "meshwright/pgdpfile.h"

#include <string>

namespace meshwright {

// Writes the tile's counts as a GeoTIFF (see GeoTiffWriter::writeTile) into
// a grid's staging folder, which keeps it from sight until the grid is
// complete: with libtiff, the CRS embedded by its keys, or without a CRS
// when the WKT is empty; through GDAL (gdal, which must then be given) when
// there is a CRS but no keys for it. Only the counted blocks are looked at
// when they are given. False, with the reason in error and no part of the
// file left, when it cannot be written. May be called from several threads
// at once.
bool writeGeoTiffTile(const GeoTiffWriter* gdal, const std::string& path,
                      const TileGeometry& geometry, const TileIndex& index,
                      const TileCounts& counts, const CountedBlocks* blocks, const GeoKeyList* keys,
                      const std::string& wkt, std::string& error);

} // namespace meshwright
