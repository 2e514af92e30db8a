#pragma once

#include "meshwright/countedblocks.h"
#include "meshwright/geokeylist.h"
#include "meshwright/pgdpfile.h"

#include <string>

namespace meshwright {

// Writes the tile's counts to path as a GeoTIFF (see GeoTiffWriter::
// writeTile) with libtiff and libgeotiff alone, as GDAL writes it: GDAL takes
// milliseconds to create and close a dataset, more than the writing of a
// tile's blocks. The CRS is embedded when keys are given. Blocks without a
// count are not written, which leaves their offsets and sizes zero: a sparse
// file, as GDAL's SPARSE_OK makes it. Only the counted blocks are looked at
// when they are given. False, with the reason in error, when it cannot be
// written. May be called from several threads at once.
bool writeTiffTile(const std::string& path, const TileGeometry& geometry, const TileIndex& index,
                   const TileCounts& counts, const CountedBlocks* blocks, const GeoKeyList* keys,
                   std::string& error);

} // namespace meshwright
