#pragma once

#include "tileindex.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace meshwright {

using TileCounts = std::vector<std::uint32_t>;

// Counts the positions of one file per cell. Only a few tiles stay in
// memory: when a track wanders off to more tiles than that, the tile used
// least recently goes to the sink and its memory is reused, so that memory
// does not grow with the area of a survey. The buffers are kept from file
// to file, since fresh memory is costly to touch.
class TileAccumulator
{
public:
    using Sink = std::function<void(const TileIndex&, const TileCounts&)>;

    // The cell count must be a power of two. The sink takes the tiles that
    // leave memory; a tile can leave more than once, its counts add up.
    TileAccumulator(int cellSize, int noCells, Sink sink, std::size_t residentTiles = 16);

    int cellSize() const { return m_cellSize; }
    int noCells() const { return m_noCells; }

    // False when the point is not finite or lies too far out to be indexed.
    bool add(double easting, double northing)
    {
        std::int64_t cellX;
        std::int64_t cellY;
        if (!floorOf(easting / m_cellSize, cellX) || !floorOf(northing / m_cellSize, cellY))
            return false;
        // The cell count is a power of two: shifting and masking give the
        // floored quotient and the remainder, for negative cells too.
        const TileIndex tile{cellX >> m_tileShift, cellY >> m_tileShift};
        if (m_lastCounts == nullptr || !(tile == m_lastTile)) {
            m_lastCounts = countsOf(tile);
            m_lastTile = tile;
        }
        const auto column = static_cast<std::size_t>(cellX & m_cellMask);
        const auto row = static_cast<std::size_t>(cellY & m_cellMask);
        ++m_lastCounts[(row << m_tileShift) + column];
        return true;
    }

    // Hands every tile still in memory to the sink and empties them all.
    void flush();
    // Forgets every count still in memory.
    void discard();

private:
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

    struct Slot
    {
        TileIndex index;
        TileCounts counts;
        std::uint64_t lastUse = 0;
        bool inUse = false;
    };

    std::uint32_t* countsOf(const TileIndex& index);
    void empty(Slot& slot);

    int m_cellSize;
    int m_noCells;
    int m_tileShift;
    std::int64_t m_cellMask;
    Sink m_sink;
    std::size_t m_residentTiles;
    std::vector<Slot> m_slots;
    std::uint64_t m_useClock = 0;
    TileIndex m_lastTile;
    std::uint32_t* m_lastCounts = nullptr;
};

} // namespace meshwright
