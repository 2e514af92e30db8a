#pragma once

#include "meshwright/tiletypes.h"

#include <string>

namespace meshwright {

// A staging folder spreads its tiles' files over several folders of its own.
// Files made in one folder wait on that folder's lock, and a wide grid makes
// tens of thousands of them on all cores at once: 27,500 tiles with their
// ".pgdp" files took 0.9 s to make in one folder, 0.2 s spread over 16.
constexpr int kStagingShards = 16;

// The name of a shard folder inside a staging folder.
std::string stagingShardName(int shard);

// The shard folder that holds a tile's staged files.
int stagingShardOf(const TileIndex& index);

// Makes a shard folder of a staging folder when it is not there yet; shard
// folders are made as tiles come to them, so that a small grid makes few.
bool makeStagingShard(const std::string& stagingFolder, int shard, std::string& error);

// Whether a name in a staging folder is that of a shard folder.
bool isStagingShardName(const std::string& name);

// Where, below a staging folder, a tile's staged file lies.
std::string stagedTilePath(const std::string& stagingFolder, const std::string& name,
                           const TileIndex& index, const char* suffix);

} // namespace meshwright
