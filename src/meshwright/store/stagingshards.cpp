/*
 * Places a staging folder's tile files in one of 16 shard folders named "tiles-K". stagingShardOf
 * picks the shard from the tile index, makeStagingShard makes its folder when needed, and
 * stagedTilePath joins the two with the tile's file name.
 */
#include "meshwright/store/stagingshards.h"

#include "meshwright/store/outputfiles.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sys/stat.h>

namespace meshwright {

// Neighbouring tiles, along either axis or a diagonal, go to different
// shards, so that a track's tiles spread over all of them.
int stagingShardOf(const TileIndex& index)
{
    // Both indexes are cast to unsigned 64 bits before mixing, so negative indexes wrap and the
    // remainder below is always 0 to 15.
    std::uint64_t mixed = static_cast<std::uint64_t>(index.x) * 0x9E3779B97F4A7C15ULL ^
                          static_cast<std::uint64_t>(index.y) * 0xC2B2AE3D27D4EB4FULL;
    mixed ^= mixed >> 29;
    return static_cast<int>(mixed % kStagingShards);
}

bool makeStagingShard(const std::string& stagingFolder, int shard, std::string& error)
{
    const std::string folder = stagingFolder + "/" + stagingShardName(shard);
    // EEXIST counts as success, so every tile of a shard may call this and only the first makes
    // the folder.
    if (::mkdir(folder.c_str(), 0777) == 0 || errno == EEXIST)
        return true;
    error = "cannot make the staging folder " + folder + ": " + std::strerror(errno);
    return false;
}

std::string stagingShardName(int shard)
{
    return "tiles-" + std::to_string(shard);
}

bool isStagingShardName(const std::string& name)
{
    // Compares with each shard's exact name, so "tiles-16" or "tiles-03" is not taken for a shard.
    for (int shard = 0; shard < kStagingShards; ++shard) {
        if (name == stagingShardName(shard))
            return true;
    }
    return false;
}

std::string stagedTilePath(const std::string& stagingFolder, const std::string& name,
                           const TileIndex& index, const char* suffix)
{
    return stagingFolder + "/" + stagingShardName(stagingShardOf(index)) + "/" +
           tileFileName(name, index, suffix);
}

} // namespace meshwright
