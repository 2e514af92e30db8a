// Reading a tile's intermediate counts back, from files written byte by byte
// here: a file of another tile, a cell that does not fit the tile, a file
// cut short, a cell without a count and a count too large for its cell must
// each be refused, never added into the tile.
#include "meshwright/store/pgdpfile.h"

#include <QTemporaryDir>
#include <cstdint>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using meshwright::readPgdpTile;
using meshwright::TileCounts;
using meshwright::TileGeometry;
using meshwright::TileIndex;

// The tile every case reads: 8 by 8 cells of 1 m, east and south of the
// origin, so that both indices have bytes of their own to get wrong.
constexpr TileGeometry kGeometry{100, 8};
// The index is stored as two 8-byte little-endian fields, so the y of -2 is written as FE followed
// by seven FF bytes, and the x of 3 is written as 03 followed by seven zero bytes.
constexpr TileIndex kIndex{3, -2};
// This is 8 cells per side squared, so the valid cell indices are 0 to 63, and 64 is the first
// index outside the tile.
constexpr std::uint32_t kCellsPerTile = 64;
// The reader takes pairs in blocks of this many.
constexpr std::size_t kPairsPerBlock = 4096;

// Appends the low width bytes of value, least significant first: 0x0102 with width 4 gives 02 01
// 00 00, and any bytes above width are dropped.
void putLittleEndian(std::string& bytes, std::uint64_t value, int width)
{
    for (int i = 0; i < width; ++i)
        bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Every field defaults to the tile the tests read, so Header{} is the good header and each refused
// case changes exactly one field.
struct Header
{
    std::string magic = "PGDP";
    std::uint32_t version = 2;
    std::int32_t cellSize = kGeometry.cellSize;
    std::int32_t noCells = kGeometry.noCells;
    std::int64_t tx = kIndex.x;
    std::int64_t ty = kIndex.y;
};

// Layout: the magic as given, then version, cell size and cells per side as 4 bytes each, then the
// two indices as 8 bytes each, which is 32 bytes for a 4-letter magic; signed values are cast so
// negatives keep their two's-complement bits.
std::string headerBytes(const Header& header)
{
    std::string bytes = header.magic;
    putLittleEndian(bytes, header.version, 4);
    putLittleEndian(bytes, static_cast<std::uint32_t>(header.cellSize), 4);
    putLittleEndian(bytes, static_cast<std::uint32_t>(header.noCells), 4);
    putLittleEndian(bytes, static_cast<std::uint64_t>(header.tx), 8);
    putLittleEndian(bytes, static_cast<std::uint64_t>(header.ty), 8);
    return bytes;
}

// Each pair is 8 bytes, the cell index and then the count; pairs are neither sorted nor merged, so
// repeated cells and their order reach the reader as given.
std::string pairBytes(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs)
{
    std::string bytes;
    for (const auto& [cell, count] : pairs) {
        putLittleEndian(bytes, cell, 4);
        putLittleEndian(bytes, count, 4);
    }
    return bytes;
}

// One full block of good pairs, so that what follows lands in the reader's
// second block.
std::string fullBlock()
{
    // Cells cycle through 0 to 63 with a count of 1, so the 4096 pairs give each cell a count of
    // 64, and none is outside the tile or zero.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    for (std::size_t i = 0; i < kPairsPerBlock; ++i)
        pairs.emplace_back(std::uint32_t(i % kCellsPerTile), 1);
    return pairBytes(pairs);
}

class PgdpFileTest : public ::testing::Test
{
protected:
    // Every call truncates the same file name, which matches the tile index, so the cases in a
    // loop overwrite one file; checking the stream after close catches a failed write or close.
    std::string write(const std::string& bytes)
    {
        const std::string path = m_folder.filePath("grid_3_-2.pgdp").toStdString();
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        EXPECT_TRUE(out) << path;
        return path;
    }

    // The folder and the file in it are removed when the fixture is destroyed.
    QTemporaryDir m_folder;
};

TEST_F(PgdpFileTest, RefusesWhatIsNotThisTilesWholeFile)
{
    const std::string good = headerBytes(Header{});
    // Builds a default header, lets the given lambda change one field, and returns the resulting
    // bytes.
    auto changed = [](auto change) {
        Header header;
        change(header);
        return headerBytes(header);
    };
    // The reasons are looked up as substrings of the reader's error, so its message must contain
    // them word for word.
    const std::string notThisTile = "is not the intermediate file of this tile";
    const std::string outsideTheTile = "names a cell outside the tile";
    const std::string insideACell = "ends inside a cell";
    const std::string countOfZero = "is damaged: it holds a cell with a count of 0";
    const std::string pastThirtyTwoBits =
        "holds more positions in one cell than a tile can count (4294967295)";
    // The last case starts cell 0 at 0xFFFFFFF0, 16 below 2^32; the first full block adds 64 pairs
    // of count 1 to it, so the sum passes 2^32 in the second block.
    const struct
    {
        const char* name;
        std::string bytes;
        std::string reason;
    } cases[] = {
        {"other magic", changed([](Header& h) { h.magic = "PGDQ"; }), notThisTile},
        {"other version", changed([](Header& h) { h.version = 1; }), notThisTile},
        {"other cell size", changed([](Header& h) { h.cellSize = 200; }), notThisTile},
        {"other cells per side", changed([](Header& h) { h.noCells = 16; }), notThisTile},
        {"other TX", changed([](Header& h) { h.tx = 4; }), notThisTile},
        {"other TY", changed([](Header& h) { h.ty = 2; }), notThisTile},
        {"TX and TY swapped", changed([](Header& h) {
             // The values are swapped, so a reader that compared the pair of indices without
             // regard to field would accept this.
             h.tx = kIndex.y;
             h.ty = kIndex.x;
         }),
         notThisTile},
        {"empty file", "", notThisTile},
        {"ends inside the header", good.substr(0, good.size() - 1), notThisTile},
        {"first cell past the tile", good + pairBytes({{kCellsPerTile, 1}}), outsideTheTile},
        {"cell far past the tile", good + pairBytes({{2, 5}, {0xFFFFFFFFu, 1}}), outsideTheTile},
        {"cell past the tile in the second block",
         good + fullBlock() + pairBytes({{kCellsPerTile + 7, 1}}), outsideTheTile},
        {"ends after a cell index", good + pairBytes({{1, 2}}) + pairBytes({{3, 4}}).substr(0, 4),
         insideACell},
        {"ends one byte short of a pair", good + pairBytes({{3, 4}}).substr(0, 7), insideACell},
        {"ends inside a pair of the second block",
         good + fullBlock() + pairBytes({{3, 4}}).substr(0, 4), insideACell},
        {"a pair of count 0 alone", good + pairBytes({{9, 0}}), countOfZero},
        {"a pair of count 0 for a counted cell", good + pairBytes({{9, 2}, {9, 0}}), countOfZero},
        {"a pair of count 0 in the second block", good + fullBlock() + pairBytes({{9, 0}}),
         countOfZero},
        // Each would wrap a 32-bit sum to a small count, the first to 0.
        {"a sum of exactly 2^32", good + pairBytes({{4, 0xFFFFFFFFu}, {4, 1}}), pastThirtyTwoBits},
        {"a sum past 2^32 built up over many pairs",
         good + pairBytes({{0, 0xFFFFFFF0u}}) + fullBlock() + fullBlock(), pastThirtyTwoBits},
    };
    // Each case is refused, and the error must give both the reason and the path, which is the
    // file this iteration wrote.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write(c.bytes);
        TileCounts counts;
        std::string error;
        EXPECT_FALSE(readPgdpTile(path, kGeometry, kIndex, counts, error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_NE(error.find(path), std::string::npos) << error;
    }
}

// The fixture's folder exists but this file is never written, so opening it must fail.
TEST_F(PgdpFileTest, RefusesAMissingFile)
{
    const std::string path = m_folder.filePath("grid_3_-2.pgdp").toStdString();
    TileCounts counts;
    std::string error;
    EXPECT_FALSE(readPgdpTile(path, kGeometry, kIndex, counts, error));
    EXPECT_NE(error.find("cannot open " + path), std::string::npos) << error;
}

TEST_F(PgdpFileTest, AddsUpThePairsOfEachCell)
{
    std::vector<std::pair<std::uint32_t, std::uint32_t>> manyPairs;
    std::map<std::uint32_t, std::uint32_t> manyCounts;
    // Cell i*7 mod 64 visits the cells in a scattered order because 7 and 64 share no factor; the
    // 4196 pairs run into a second block, and the expected sums are kept apart in a map.
    for (std::uint32_t i = 0; i < kPairsPerBlock + 100; ++i) {
        manyPairs.emplace_back(i * 7 % kCellsPerTile, i % 3 + 1);
        manyCounts[i * 7 % kCellsPerTile] += i % 3 + 1;
    }
    // The last case reaches 0xFFFFFFFF, the largest 32-bit count, which is one below the 2^32 sum
    // the first test refuses.
    const struct
    {
        const char* name;
        std::string pairs;
        std::map<std::uint32_t, std::uint32_t> counts;
    } cases[] = {
        {"header alone", "", {}},
        {"several pairs for one cell, with the first and the last cell",
         pairBytes({{5, 2}, {63, 1}, {5, 3}, {0, 7}, {5, 1}}),
         {{0, 7}, {5, 6}, {63, 1}}},
        {"pairs over more than one block", pairBytes(manyPairs), manyCounts},
        {"the largest count a cell can hold",
         pairBytes({{2, 0xFFFFFFFEu}, {2, 1}}),
         {{2, 0xFFFFFFFFu}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts with the good header, so "header alone" is a valid file that has no
        // pairs.
        const std::string path = write(headerBytes(Header{}) + c.pairs);
        TileCounts counts;
        std::string error;
        ASSERT_TRUE(readPgdpTile(path, kGeometry, kIndex, counts, error)) << error;
        // The counts must cover all 64 cells even when no pair is read.
        ASSERT_EQ(counts.size(), kCellsPerTile);
        for (std::uint32_t cell = 0; cell < kCellsPerTile; ++cell) {
            const auto expected = c.counts.find(cell);
            // A cell that is missing from the expected map must read 0.
            EXPECT_EQ(counts[cell], expected == c.counts.end() ? 0u : expected->second)
                << "cell " << cell;
        }
    }
}

} // namespace
