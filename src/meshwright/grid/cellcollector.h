#pragma once

#include "meshwright/sys/uninitializedvector.h"
#include "meshwright/tiletypes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace meshwright {

// Collects the positions of one file as the cells they fell in, in file
// order, marking where the track enters another tile. A track touches few
// cells of each tile it crosses, and memory touched for the first time costs
// far more than counting, so this beats a dense tile per tile. When the
// positions or their tiles reach their bound they go to the sink tile by
// tile and collecting starts afresh, so that memory does not grow with the
// length of a file. The buffers are kept from file to file.
class CellCollector
{
public:
    using Sink = std::function<void(const TileIndex&, const TileCells&)>;
    using Flushed = std::function<void()>;

    // The cell count must be a power of two. The sink takes the positions
    // that leave memory; a tile can leave more than once, its counts add up.
    // The cells handed to the sink stay valid until flushed, when given, has
    // been called after the last tile of the flush.
    CellCollector(int cellSize, int noCells, Sink sink,
                  std::uint32_t maxPositions = std::uint32_t(1) << 21, Flushed flushed = {});

    // False when the point is not finite or lies too far out to be indexed.
    bool add(double easting, double northing)
    {
        std::int64_t cellX;
        std::int64_t cellY;
        if (!cellOf(easting, northing, m_cellSize, cellX, cellY))
            return false;
        addCell(cellX, cellY);
        return true;
    }

    // The cell of a point, as add() finds it: false when the point is not
    // finite or lies too far out to be indexed. Needs no collector, so
    // that other threads can do this part of the work.
    static bool cellOf(double easting, double northing, int cellSize, std::int64_t& cellX,
                       std::int64_t& cellY)
    {
        return floorOf(easting / cellSize, cellX) && floorOf(northing / cellSize, cellY);
    }

    // Adds a position by the cell that cellOf() found for it.
    void addCell(std::int64_t cellX, std::int64_t cellY)
    {
        // The cell count is a power of two: shifting and masking give the
        // floored quotient and the remainder, for negative cells too.
        const TileIndex tile{cellX >> m_tileShift, cellY >> m_tileShift};
        if (m_runs.empty() || !(tile == m_lastTile)) {
            m_runs.push_back(Run{slotOf(tile), static_cast<std::uint32_t>(m_cells.size())});
            m_lastTile = tile;
        }
        const auto column = static_cast<std::uint32_t>(cellX & m_cellMask);
        const auto row = static_cast<std::uint32_t>(cellY & m_cellMask);
        m_cells.push_back((row << m_tileShift) + column);
        if (m_cells.size() == m_maxPositions || m_tiles.size() == kMaxTiles)
            flush();
    }

    int cellSize() const { return m_cellSize; }

    // Reserves room for the most positions held at once, its pages
    // populated in one go (4 MB by default): a large file fills it, and
    // growing it step by step would move and fault it in page by page. A
    // small file's few positions grow their room as they come.
    void reserveForLargeFiles() { m_cells.reserve(m_maxPositions); }

    // Hands every tile still in memory to the sink and forgets it.
    void flush();
    // Forgets every position still in memory.
    void discard();

private:
    // A track that jumps about over more tiles than this goes to the sink
    // early, before the tiles' index outgrows the positions.
    static constexpr std::size_t kMaxTiles = 65536;

    // floor without a library call; false for NaN, infinities and values
    // beyond 2^53, where a double no longer holds every integer.
    static bool floorOf(double value, std::int64_t& result)
    {
        constexpr double kLimit = 9007199254740992.0;
        if (!(value > -kLimit && value < kLimit))
            return false;
        result = static_cast<std::int64_t>(value);
        if (static_cast<double>(result) > value)
            --result;
        return true;
    }

    // A stretch of positions that fell in one tile, from where it begins in
    // the cells to where the next run begins.
    struct Run
    {
        std::uint32_t slot;
        std::uint32_t begin;
    };

    std::uint32_t slotOf(const TileIndex& tile);

    int m_cellSize;
    int m_tileShift;
    std::int64_t m_cellMask;
    Sink m_sink;
    Flushed m_flushed;
    std::size_t m_maxPositions;
    // Per position in file order, its cell; the runs tell the tiles.
    UninitializedVector<std::uint32_t> m_cells;
    std::vector<Run> m_runs;
    std::vector<TileIndex> m_tiles;
    std::map<TileIndex, std::uint32_t> m_slots;
    // The cells gathered by tile for the sink, and where each tile's begin.
    UninitializedVector<std::uint32_t> m_gathered;
    std::vector<std::size_t> m_starts;
    TileIndex m_lastTile;
};

} // namespace meshwright
