#pragma once

#include "meshwright/tiletypes.h"

#include <cstdint>
#include <vector>

namespace meshwright {

// The tiles of a GeoTIFF grid are internally divided into blocks of this
// many cells a side; only blocks that hold a count are stored.
inline constexpr int kGeoTiffBlockSize = 128;

// Copies block (blockX, blockY) of kGeoTiffBlockSize cells a side out of the
// tile's counts, its rows from north to south as a GeoTIFF holds them, and
// blockY counted from the north; false when every cell of it is empty.
bool tileBlock(const TileCounts& counts, int noCells, int blockX, int blockY,
               std::vector<std::uint32_t>& block);

// Sets every cell of the counted blocks to zero again.
void clearCountedBlocks(TileCounts& counts, int noCells, const CountedBlocks& blocks);

} // namespace meshwright
