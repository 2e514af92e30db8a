#pragma once

#include "meshwright/geotiffkeys.h"
#include "meshwright/pgdpfile.h"

#include <string>

namespace meshwright {

// The tiles of a GeoTIFF grid are internally divided into blocks of this
// many cells a side; only blocks that hold a count are stored.
inline constexpr int kGeoTiffBlockSize = 128;

// Writes the tile's counts as a GeoTIFF: 32-bit unsigned counts, 0 for an
// empty cell (the no-data value), rows from north to south, the origin at
// the tile's north-west corner and the cell size in the CRS's units, the CRS
// embedded: its keys when given, else the WKT through GDAL. Written under a temporary name and
// renamed when complete; false, with the reason in error and no temporary left, when it cannot be.
// May be called from several threads at once.
bool writeGeoTiffTile(const std::string& path, const TileGeometry& geometry, const TileIndex& index,
                      const TileCounts& counts, const GeoTiffKeys* keys, const std::string& wkt,
                      std::string& error);

} // namespace meshwright
