#pragma once

#include <cstdint>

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

} // namespace meshwright
