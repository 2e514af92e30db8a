/*
 * Chooses the writer for one tile: libtiff when keys are given or there is no CRS, otherwise GDAL.
 */
#include "meshwright/geotifftile.h"

#include "meshwright/tifftile.h"

#include <cstdio>

namespace meshwright {

bool writeGeoTiffTile(const GeoTiffWriter* gdal, const std::string& path,
                      const TileGeometry& geometry, const TileIndex& index,
                      const TileCounts& counts, const CountedBlocks* blocks, const GeoKeyList* keys,
                      const std::string& wkt, std::string& error)
{
    const bool written = keys != nullptr || wkt.empty()
                             ? writeTiffTile(path, geometry, index, counts, blocks, keys, error)
                             : gdal->writeTile(path, geometry, index, counts, wkt, error);
    // Any failure removes what the write left, so no partial tile stays in the staging folder.
    if (!written)
        std::remove(path.c_str());
    return written;
}

} // namespace meshwright
