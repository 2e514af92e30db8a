#pragma once

#include "meshwright/geotiff/geokeylist.h"
#include "meshwright/geotiff/geotiffwriter.h"
#include "meshwright/tiletypes.h"

#include <string>

namespace meshwright {

// Writes the tile's counts to path as a GeoTIFF (see GeoTiffWriter::
// writeTile), into a grid's staging folder, which keeps it from sight until
// the grid is complete. With its keys, or without a CRS when the WKT is
// empty, it is written with libtiff and libgeotiff alone, as GDAL writes it:
// GDAL takes milliseconds to create and close a dataset, more than the
// writing of a tile's blocks. Through GDAL (gdal, which must then be given)
// when there is a CRS but no keys for it. Blocks without a count are not
// written, which leaves their offsets and sizes zero: a sparse file, as
// GDAL's SPARSE_OK makes it, even when no block holds one. Only the counted
// blocks are looked at when they are given. False, with the reason in error
// and no part of the file left, when it cannot be written. May be called
// from several threads at once.
bool writeGeoTiffTile(const GeoTiffWriter* gdal, const std::string& path,
                      const TileGeometry& geometry, const TileIndex& index,
                      const TileCounts& counts, const CountedBlocks* blocks, const GeoKeyList* keys,
                      const std::string& wkt, std::string& error);

} // namespace meshwright
