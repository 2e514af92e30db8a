// The compressor of mostly empty count blocks, checked by zlib's own inflate
// (which also checks the stream's Adler-32): every block it takes must come
// back byte for byte, and the blocks it leaves must be the full ones.
#include "meshwright/geotiff/sparsedeflate.h"

#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

using meshwright::deflateSparseBytes;

// A block of 128 by 128 counts, as the bytes a tile file holds.
constexpr std::size_t kBlockBytes = 128 * 128 * 4;

std::vector<unsigned char> inflated(const std::vector<unsigned char>& stream, std::size_t size)
{
    std::vector<unsigned char> bytes(size + 16);
    uLongf length = bytes.size();
    EXPECT_EQ(uncompress(bytes.data(), &length, stream.data(), stream.size()), Z_OK);
    bytes.resize(length);
    return bytes;
}

struct SparseCase
{
    std::string name;
    // Offsets and values of the bytes that are not zero.
    std::vector<std::pair<std::size_t, unsigned char>> bytes;
};

class SparseDeflate : public ::testing::TestWithParam<SparseCase>
{
};

TEST_P(SparseDeflate, InflatesToTheSameBytes)
{
    std::vector<unsigned char> block(kBlockBytes, 0);
    for (const auto& [offset, value] : GetParam().bytes)
        block[offset] = value;
    std::vector<unsigned char> stream;
    ASSERT_TRUE(deflateSparseBytes(block.data(), block.size(), stream));
    EXPECT_EQ(inflated(stream, block.size()), block);
    // A run of zeros costs bits, not bytes.
    EXPECT_LT(stream.size(), 600u + 8 * GetParam().bytes.size());
}

// Zero runs of every length around the codes' edges: 1 and 2 (too short to
// repeat), 3, and either side of 258, the longest repeat.
INSTANTIATE_TEST_SUITE_P(
    Blocks, SparseDeflate,
    ::testing::Values(
        SparseCase{"empty", {}}, SparseCase{"first_byte", {{0, 1}}},
        SparseCase{"last_byte", {{kBlockBytes - 1, 7}}},
        SparseCase{"runs_of_one_two_three", {{0, 5}, {2, 5}, {5, 5}, {9, 5}}},
        SparseCase{"runs_around_258",
                   {{10, 1}, {268, 2}, {527, 3}, {787, 4}, {1048, 5}, {1565, 6}}},
        SparseCase{"high_literals", {{100, 143}, {101, 144}, {102, 255}, {4000, 200}}},
        SparseCase{"a_count_of_every_byte", {{64, 0x12}, {65, 0x34}, {66, 0x56}, {67, 0x78}}}),
    [](const ::testing::TestParamInfo<SparseCase>& blockCase) { return blockCase.param.name; });

TEST(SparseDeflateRandom, ScatteredCountsInflateToTheSameBytes)
{
    std::mt19937 random(20261216);
    for (int round = 0; round < 300; ++round) {
        std::vector<std::uint32_t> counts(kBlockBytes / 4, 0);
        const int cells = int(random() % 600);
        for (int i = 0; i < cells; ++i)
            counts[random() % counts.size()] = random() % (round % 3 == 0 ? 70000u : 300u);
        std::vector<unsigned char> block(kBlockBytes);
        std::memcpy(block.data(), counts.data(), block.size());
        std::vector<unsigned char> stream;
        if (!deflateSparseBytes(block.data(), block.size(), stream))
            continue;
        ASSERT_EQ(inflated(stream, block.size()), block) << "round " << round;
    }
}

TEST(SparseDeflateRandom, FullBlocksAreLeftToAGeneralCompressor)
{
    std::vector<std::uint32_t> counts(kBlockBytes / 4);
    for (std::size_t i = 0; i < counts.size(); ++i)
        counts[i] = std::uint32_t(i % 17 + 1);
    std::vector<unsigned char> stream{42};
    EXPECT_FALSE(deflateSparseBytes(reinterpret_cast<const unsigned char*>(counts.data()),
                                    kBlockBytes, stream));
    EXPECT_EQ(stream, std::vector<unsigned char>{42});
}

} // namespace
