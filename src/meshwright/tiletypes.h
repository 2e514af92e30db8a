#pragma once

#include "meshwright/sys/populatedmemory.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The types that the engine's parts share: where a tile lies, its geometry,
// and its counts.
namespace meshwright {

// Cells and tiles:
//
// Cell (cx, cy) covers eastings [cx * cellSize, (cx + 1) * cellSize) and the
// same for northings, in the projection's centimetres, so cx = floor(easting /
// cellSize); floor (not truncation) keeps points west of or south of the
// origin out of cell 0. Tile (tx, ty) holds the cells cx in [tx * noCells,
// (tx + 1) * noCells) and likewise cy, so tx = floor(cx / noCells); its lower
// left corner lies at (tx * noCells * cellSize, ty * noCells * cellSize).
// Inside a tile the counts are stored row by row from south to north, each row
// from west to east: index (cy - ty * noCells) * noCells + (cx - tx * noCells).
struct TileIndex
{
    std::int64_t x = 0;
    std::int64_t y = 0;

    bool operator<(const TileIndex& other) const
    {
        return x < other.x || (x == other.x && y < other.y);
    }
    bool operator==(const TileIndex& other) const { return x == other.x && y == other.y; }
};

struct TileGeometry
{
    int cellSize;
    int noCells;
};

// A tile's counts, one per cell in the order above.
using TileCounts = std::vector<std::uint32_t, PopulatedAllocator<std::uint32_t>>;

// The cells that positions of one tile fell in, one entry per position, each
// the cell's place in the tile's counts; a cell appears as often as
// positions fell in it.
struct TileCells
{
    const std::uint32_t* cells;
    std::size_t count;
};

// A cell of a tile (its place in the tile's counts) and the positions that
// one file put in it.
struct CellCount
{
    std::uint32_t cell;
    std::uint32_t count;
};

// Which square blocks of a tile's counts hold a count, and while they are few,
// which cells. A tile of a wide survey holds a few dozen counts among a
// quarter of a million cells: knowing its blocks, writing the tile and
// clearing its table afterwards go to those blocks alone instead of through
// the whole table (for a million positions over 27,500 tiles, 23 s of
// processor time became 16 s); knowing its cells, they go to those cells
// alone instead of through every cell of those blocks.
class CountedBlocks
{
public:
    // The cells per tile side and per block side, both powers of two, the
    // block no larger than the tile.
    CountedBlocks(int noCells, int blockSize)
        : m_tileShift(log2Of(noCells)), m_blockShift(log2Of(blockSize)),
          m_cellMask(std::uint32_t(noCells) - 1), m_perSide(noCells / blockSize),
          m_counted(std::size_t(m_perSide) * m_perSide, 0),
          m_maxCells(std::size_t(noCells) * std::size_t(noCells) / kCellsPerListedCell)
    {
    }

    // Marks the block of a cell whose count was zero, given by its place in
    // the tile's counts (see above), and lists the cell while the tile has
    // few enough of them.
    void markFirstCount(std::uint32_t cell)
    {
        mark(cell);
        if (!m_cellsListed)
            return;
        if (m_cells.size() < m_maxCells) {
            m_cells.push_back(cell);
        } else {
            m_cellsListed = false;
            m_cells = {};
        }
    }
    // Block (blockX, blockY) counted from the tile's south-west corner.
    bool counted(int blockX, int blockY) const
    {
        return m_counted[blockY * m_perSide + blockX] != 0;
    }
    int perSide() const { return m_perSide; }
    // Whether cells() holds every cell that has a count; it may hold a cell
    // more than once, and cells whose count stayed zero.
    bool cellsListed() const { return m_cellsListed; }
    const std::vector<std::uint32_t>& cells() const { return m_cells; }

private:
    void mark(std::uint32_t cell)
    {
        const std::uint32_t row = cell >> m_tileShift;
        const std::uint32_t column = cell & m_cellMask;
        m_counted[(row >> m_blockShift) * m_perSide + (column >> m_blockShift)] = 1;
    }

    // Beyond one cell in this many, going through whole blocks costs less
    // than sorting the cells.
    static constexpr std::size_t kCellsPerListedCell = 16;

    static int log2Of(int powerOfTwo)
    {
        int shift = 0;
        while ((1 << shift) < powerOfTwo)
            ++shift;
        return shift;
    }

    int m_tileShift;
    int m_blockShift;
    std::uint32_t m_cellMask;
    int m_perSide;
    std::vector<unsigned char> m_counted;
    std::size_t m_maxCells;
    bool m_cellsListed = true;
    std::vector<std::uint32_t> m_cells;
};

} // namespace meshwright
