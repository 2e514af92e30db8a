#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace zendel::fuzz {

// A cell of a grid: its tile, and its place in the tile's counts.
struct PlacedCell
{
    std::int64_t tileX;
    std::int64_t tileY;
    std::uint32_t cell;

    bool operator<(const PlacedCell& other) const;
};

// How many positions each cell holds.
using CellTally = std::map<PlacedCell, std::size_t>;

// The cell of a projected point, found from what cells and tiles are and
// nothing of how the engine finds them: cell (floor(easting / cellSize),
// floor(northing / cellSize)), tile floor(cell / noCells) on either axis,
// places counted row by row from the tile's south-west corner.
PlacedCell placeOf(double easting, double northing, int cellSize, int noCells);

// The first cell whose counts differ, told with both counts; empty when the
// tallies agree.
std::string firstDifference(const CellTally& counted, const CellTally& expected, int noCells);

} // namespace zendel::fuzz
