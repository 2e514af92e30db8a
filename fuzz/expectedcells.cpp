/*
 * Finds, from the definition of cells and tiles alone, the tile and in-tile cell that a projected
 * point falls in, and compares two per-cell tallies to report the first cell where they disagree.
 * PlacedCell orders by tile x, then tile y, then cell, so a tally is walked tile by tile and the
 * reported difference is the first in that order.
 */
#include "expectedcells.h"

#include <cmath>
#include <sstream>
#include <tuple>

namespace zendel::fuzz {

namespace {

// Integer division rounded down, for negative dividends too.
std::int64_t floorDivide(std::int64_t dividend, std::int64_t divisor)
{
    std::int64_t quotient = dividend / divisor;
    // Division truncates toward zero, so a negative dividend with a remainder goes one lower: -7 /
    // 4 gives -1 with remainder -3, which becomes -2.
    if (dividend % divisor != 0 && dividend < 0)
        --quotient;
    return quotient;
}

std::size_t countOf(const CellTally& tally, const PlacedCell& cell)
{
    const auto found = tally.find(cell);
    return found == tally.end() ? 0 : found->second;
}

} // namespace

bool PlacedCell::operator<(const PlacedCell& other) const
{
    return std::tie(tileX, tileY, cell) < std::tie(other.tileX, other.tileY, other.cell);
}

PlacedCell placeOf(double easting, double northing, int cellSize, int noCells)
{
    const auto cellX = static_cast<std::int64_t>(std::floor(easting / cellSize));
    const auto cellY = static_cast<std::int64_t>(std::floor(northing / cellSize));
    PlacedCell placed;
    placed.tileX = floorDivide(cellX, noCells);
    placed.tileY = floorDivide(cellY, noCells);
    // Column and row always lie in 0..noCells-1: easting -150, cellSize 100, noCells 128 gives
    // cellX -2, tileX -1, column -2 + 128 = 126.
    const std::int64_t column = cellX - placed.tileX * noCells;
    const std::int64_t row = cellY - placed.tileY * noCells;
    placed.cell = static_cast<std::uint32_t>(row * noCells + column);
    return placed;
}

std::string firstDifference(const CellTally& counted, const CellTally& expected, int noCells)
{
    // Only the keys of the union matter; insert keeps an existing entry, and both counts are then
    // looked up afresh, 0 when a tally lacks the cell.
    CellTally both = counted;
    both.insert(expected.begin(), expected.end());
    for (const auto& entry : both) {
        const PlacedCell& cell = entry.first;
        const std::size_t engine = countOf(counted, cell);
        const std::size_t oracle = countOf(expected, cell);
        if (engine != oracle) {
            std::ostringstream text;
            text << "tile (" << cell.tileX << ", " << cell.tileY << ") column "
                 << cell.cell % noCells << " row " << cell.cell / noCells << " counted " << engine
                 << ", expected " << oracle;
            return text.str();
        }
    }
    return std::string();
}

} // namespace zendel::fuzz
