#pragma once

#include "meshwright/tiletypes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace meshwright {

// The intermediate file of one tile ("NAME_TX_TY.pgdp"), all numbers
// little-endian:
//   offset  0  4 bytes  "PGDP"
//   offset  4  uint32   format version, 2
//   offset  8  int32    cell size in centimetres
//   offset 12  int32    cells per tile side (N)
//   offset 16  int64    tile index TX
//   offset 24  int64    tile index TY
//   offset 32  pairs of uint32 (cell, count), one pair per cell that a file
//              put positions in, appended file by file; a cell's count is the
//              sum of its pairs. Empty cells take no room, so no pair has
//              a count of 0, and no cell's sum exceeds 2^32 - 1.
// A stretch of pairs to be appended.
struct CellRun
{
    const CellCount* cells;
    std::size_t count;
};

// Appends the runs' pairs, one run after the other, in one opening of the
// file. False, with the reason in error, when the file cannot be written;
// size before is where the file ended before the call (0 for a fresh file),
// for undoing the append.
bool appendPgdpCells(const std::string& path, const TileGeometry& geometry, const TileIndex& index,
                     bool fresh, const std::vector<CellRun>& runs, std::int64_t& sizeBefore,
                     std::string& error);
// Cuts the file back to the size it had before an append.
bool truncatePgdpFile(const std::string& path, std::int64_t size, std::string& error);
// Adds up the pairs of a file written for the same geometry and index into
// counts, one per cell; a pair of count 0 or a sum that does not fit is
// refused as damage.
bool readPgdpTile(const std::string& path, const TileGeometry& geometry, const TileIndex& index,
                  TileCounts& counts, std::string& error);
// The same into counts that are all zero, which must hold a count per cell,
// marking the blocks that the pairs reached; on failure counts may hold a
// part of the file, its blocks marked.
bool addPgdpTile(const std::string& path, const TileGeometry& geometry, const TileIndex& index,
                 TileCounts& counts, CountedBlocks& blocks, std::string& error);

} // namespace meshwright
