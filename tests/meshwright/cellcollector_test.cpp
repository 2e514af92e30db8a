// The engine's collecting of positions per tile, driven directly: small
// bounds on the positions put a flush at every point of a track, and the
// bound on tiles lies far beyond what a test file of the engine reaches
// quickly.
#include "meshwright/grid/cellcollector.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <random>
#include <utility>
#include <vector>

namespace {

using meshwright::CellCollector;
using meshwright::TileCells;
using meshwright::TileIndex;

// Counts per tile and cell place, as the sink saw them.
using Counts = std::map<std::pair<std::int64_t, std::int64_t>, std::map<std::uint32_t, int>>;

struct Recorder
{
    Counts counts;
    int handOvers = 0;

    CellCollector::Sink sink()
    {
        return [this](const TileIndex& index, const TileCells& cells) {
            ++handOvers;
            auto& tile = counts[{index.x, index.y}];
            for (std::size_t i = 0; i < cells.count; ++i)
                ++tile[cells.cells[i]];
        };
    }
};

// What the cells and tiles of tiletypes.h say, worked out with floor.
void expectedAdd(Counts& counts, double easting, double northing, int cellSize, int noCells)
{
    const auto cellX = static_cast<std::int64_t>(std::floor(easting / cellSize));
    const auto cellY = static_cast<std::int64_t>(std::floor(northing / cellSize));
    const auto tileX = static_cast<std::int64_t>(std::floor(double(cellX) / noCells));
    const auto tileY = static_cast<std::int64_t>(std::floor(double(cellY) / noCells));
    const auto place =
        static_cast<std::uint32_t>((cellY - tileY * noCells) * noCells + (cellX - tileX * noCells));
    ++counts[{tileX, tileY}][place];
}

TEST(CellCollectorTest, EveryPositionReachesItsCellWhateverTheBound)
{
    // A wandering track around the origin, so that it crosses tiles back and
    // forth, on both sides of zero, and lands on cell edges.
    constexpr int kCellSize = 100;
    constexpr int kNoCells = 128;
    std::mt19937 random(11);
    std::uniform_real_distribution<double> step(-900.0, 1000.0);
    std::vector<std::pair<double, double>> points{{0.0, 0.0}, {-1.0, -1.0}, {12800.0, -12800.0}};
    double easting = -20000;
    double northing = 5000;
    for (int i = 0; i < 20000; ++i) {
        easting += step(random);
        northing -= step(random);
        points.emplace_back(easting, std::round(northing));
    }
    Counts expected;
    for (const auto& [x, y] : points)
        expectedAdd(expected, x, y, kCellSize, kNoCells);

    const struct
    {
        const char* name;
        std::uint32_t maxPositions;
    } cases[] = {
        {"every position alone", 1},
        {"a few positions", 7},
        {"mid-file", 5000},
        {"never full", std::uint32_t(1) << 21},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        CellCollector cells(kCellSize, kNoCells, recorder.sink(), c.maxPositions);
        for (const auto& [x, y] : points)
            ASSERT_TRUE(cells.add(x, y));
        cells.flush();
        EXPECT_EQ(recorder.counts, expected);

        // Flushed means forgotten: a second flush hands nothing over.
        const int handOvers = recorder.handOvers;
        cells.flush();
        EXPECT_EQ(recorder.handOvers, handOvers);
    }
}

TEST(CellCollectorTest, TrackOverTooManyTilesGoesBeforeTheEnd)
{
    // One position per tile, along a line far longer than the tiles that are
    // kept track of: they go to the sink early, and none is lost.
    constexpr int kCellSize = 1;
    constexpr int kNoCells = 128;
    constexpr int kTiles = 70000;
    Recorder recorder;
    CellCollector cells(kCellSize, kNoCells, recorder.sink());
    Counts expected;
    for (int tile = 0; tile < kTiles; ++tile) {
        const double easting = tile * 128.0 + 3.5;
        ASSERT_TRUE(cells.add(easting, 7.5));
        expectedAdd(expected, easting, 7.5, kCellSize, kNoCells);
    }
    EXPECT_GT(recorder.handOvers, 0);
    cells.flush();
    EXPECT_EQ(recorder.handOvers, kTiles);
    EXPECT_EQ(recorder.counts, expected);
}

TEST(CellCollectorTest, UnusablePointsAndDiscardedPositionsAddNothing)
{
    Recorder recorder;
    CellCollector cells(100, 256, recorder.sink());
    const double infinity = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::pair<double, double> unusable[] = {{nan, 0.0},       {0.0, nan},  {infinity, 0.0},
                                                  {0.0, -infinity}, {1e20, 0.0}, {0.0, -1e20}};
    for (const auto& [x, y] : unusable)
        EXPECT_FALSE(cells.add(x, y)) << x << " " << y;

    ASSERT_TRUE(cells.add(50.0, 50.0));
    cells.discard();
    cells.flush();
    EXPECT_EQ(recorder.handOvers, 0);

    ASSERT_TRUE(cells.add(-50.0, 50.0));
    cells.flush();
    Counts expected;
    expectedAdd(expected, -50.0, 50.0, 100, 256);
    EXPECT_EQ(recorder.counts, expected);
}

} // namespace
