#pragma once

#include "meshwright/geotiffwriter.h"
#include "meshwright/pgdpfile.h"

#include <string>

namespace meshwright {

// Writes the tile's counts as a GeoTIFF with the writer (see
// GeoTiffWriter::writeTile), under a temporary name renamed when complete;
// false, with the reason in error and no temporary left, when it cannot be.
// May be called from several threads at once.
bool writeGeoTiffTile(const GeoTiffWriter& writer, const std::string& path,
                      const TileGeometry& geometry, const TileIndex& index,
                      const TileCounts& counts, const GeoTiffKeys* keys, const std::string& wkt,
                      std::string& error);

} // namespace meshwright
