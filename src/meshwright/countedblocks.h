#pragma once

#include <cstdint>
#include <vector>

namespace meshwright {

// Which square blocks of a tile's counts hold a count. A tile of a wide
// survey holds a few dozen counts among a quarter of a million cells:
// knowing its blocks, writing the tile and clearing its table afterwards go
// to those blocks alone instead of through the whole table.
class CountedBlocks
{
public:
    // The cells per tile side and per block side, both powers of two, the
    // block no larger than the tile.
    CountedBlocks(int noCells, int blockSize);

    // Marks the block of a cell, given by its place in the tile's counts
    // (see tileindex.h).
    void mark(std::uint32_t cell)
    {
        const std::uint32_t row = cell >> m_tileShift;
        const std::uint32_t column = cell & m_cellMask;
        m_counted[(row >> m_blockShift) * m_perSide + (column >> m_blockShift)] = 1;
    }
    // Block (blockX, blockY) counted from the tile's south-west corner.
    bool counted(int blockX, int blockY) const
    {
        return m_counted[blockY * m_perSide + blockX] != 0;
    }
    int perSide() const { return m_perSide; }
    void clear() { m_counted.assign(m_counted.size(), 0); }

private:
    int m_tileShift;
    int m_blockShift;
    std::uint32_t m_cellMask;
    int m_perSide;
    std::vector<unsigned char> m_counted;
};

} // namespace meshwright
