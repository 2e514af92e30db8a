#include "meshwright/geotifftile.h"

#include "meshwright/tilefiles.h"

#include <cstdio>

namespace meshwright {

bool writeGeoTiffTile(const GeoTiffWriter& writer, const std::string& path,
                      const TileGeometry& geometry, const TileIndex& index,
                      const TileCounts& counts, const GeoTiffKeys* keys, const std::string& wkt,
                      std::string& error)
{
    const std::string temporary = path + ".tmp";
    if (!writer.writeTile(temporary, geometry, index, counts, keys, wkt, error) ||
        !renameFile(temporary, path, error)) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace meshwright
