#pragma once

#include "meshwright/pgdpfile.h"

#include <cstdint>
#include <vector>

namespace meshwright {

// Copies block (blockX, blockY) of kGeoTiffBlockSize cells a side out of the
// tile's counts, its rows from north to south as a GeoTIFF holds them;
// false when every cell of it is empty.
bool tileBlock(const TileCounts& counts, int noCells, int blockX, int blockY,
               std::vector<std::uint32_t>& block);

} // namespace meshwright
