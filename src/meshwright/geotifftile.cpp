#include "meshwright/geotifftile.h"

#include "meshwright/tifftile.h"

#include <cstdio>

namespace meshwright {

bool writeGeoTiffTile(const GeoTiffWriter* gdal, const std::string& path,
                      const TileGeometry& geometry, const TileIndex& index,
                      const TileCounts& counts, const CountedBlocks* blocks, const GeoKeyList* keys,
                      const std::string& wkt, std::string& error)
{
<<<<<<< HEAD
    const std::string temporary = path + ".tmp";
    const bool written =
        keys != nullptr || wkt.empty()
            ? writeTiffTile(temporary, geometry, index, counts, blocks, keys, error)
            : gdal->writeTile(temporary, geometry, index, counts, wkt, error);
    if (!written || !renameFile(temporary, path, error)) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
=======
    const bool written = keys != nullptr || wkt.empty()
                             ? writeTiffTile(path, geometry, index, counts, keys, error)
                             : gdal->writeTile(path, geometry, index, counts, wkt, error);
    if (!written)
        std::remove(path.c_str());
    return written;
>>>>>>> main
}

} // namespace meshwright
