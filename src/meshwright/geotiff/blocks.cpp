/*
 * Moves counts between a tile's cell array, whose rows run from south to north, and the square
 * blocks a GeoTIFF holds with rows from north to south. tileBlock copies one block out for writing
 * and says whether it holds any count. clearCountedBlocks zeroes the cells that a CountedBlocks
 * names, either cell by cell or a whole block at a time.
 */
#include "meshwright/geotiff/blocks.h"

#include <algorithm>

namespace meshwright {

bool tileBlock(const TileCounts& counts, int noCells, int blockX, int blockY,
               std::vector<std::uint32_t>& block)
{
    bool any = false;
    for (int row = 0; row < kGeoTiffBlockSize; ++row) {
        // Row 0 of the file is the tile's northernmost row of cells.
        const std::size_t fromSouth = std::size_t(noCells - 1 - (blockY * kGeoTiffBlockSize + row));
        // Example: with noCells 256, block row 0 and row 0 map to tile row 255, the northernmost;
        // block row 1 and row 127 map to tile row 0.
        const std::uint32_t* source = counts.data() + fromSouth * std::size_t(noCells) +
                                      std::size_t(blockX) * kGeoTiffBlockSize;
        std::uint32_t* target = block.data() + std::size_t(row) * kGeoTiffBlockSize;
        for (int column = 0; column < kGeoTiffBlockSize; ++column) {
            target[column] = source[column];
            any |= source[column] != 0;
        }
    }
    return any;
}

void clearCountedBlocks(TileCounts& counts, int noCells, const CountedBlocks& blocks)
{
    // When cells are listed, only those cells are zeroed and the blocks are not looked at.
    if (blocks.cellsListed()) {
        for (const std::uint32_t cell : blocks.cells())
            counts[cell] = 0;
        return;
    }
    // Each block spans noCells / perSide cells a side, e.g. 1024 / 8 = 128; a counted block is
    // zeroed one row stretch of blockSize cells at a time.
    const int blockSize = noCells / blocks.perSide();
    for (int blockY = 0; blockY < blocks.perSide(); ++blockY) {
        for (int blockX = 0; blockX < blocks.perSide(); ++blockX) {
            if (!blocks.counted(blockX, blockY))
                continue;
            for (int row = blockY * blockSize; row < (blockY + 1) * blockSize; ++row) {
                std::uint32_t* first = counts.data() + std::size_t(row) * std::size_t(noCells) +
                                       std::size_t(blockX) * blockSize;
                std::fill(first, first + blockSize, 0u);
            }
        }
    }
}

} // namespace meshwright
