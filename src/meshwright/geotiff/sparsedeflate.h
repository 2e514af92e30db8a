#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace meshwright {

// Compresses the bytes of a mostly empty block of counts into a zlib stream
// (what a GeoTIFF's DEFLATE compression holds), by runs of zero bytes and
// single other bytes. A wide survey's tiles are blocks of a few dozen counts
// among 16,384 cells: a general compressor spends 0.1 ms on each such block
// looking for matches that are only runs of zeros, more than all the rest of
// the tile's writing; this takes a few microseconds (for a million positions
// over 27,500 tiles, 16 s of processor time became 5 s). The stream uses the
// fixed codes, so a nearly empty block takes some 400 bytes instead of 40,
// which the file system's 4 KB blocks hide. False, leaving out alone, when
// the block holds too many other bytes for this to pay: a general
// compressor does better there.
bool deflateSparseBytes(const unsigned char* bytes, std::size_t size,
                        std::vector<unsigned char>& out);

// A byte of a block that is not zero, and its place in the block.
struct BlockByte
{
    std::uint32_t offset;
    unsigned char value;
};

// The same for a block of size bytes given by the bytes that are not zero,
// in the order of their places: a tile whose few counted cells are known
// costs them alone, not the bytes of their blocks.
bool deflateSparseBlock(const std::vector<BlockByte>& others, std::size_t size,
                        std::vector<unsigned char>& out);

} // namespace meshwright
