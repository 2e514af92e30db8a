// A tile in which no cell holds a count still makes a GeoTIFF that libtiff
// and GDAL open, however the writer is told of its blocks: libtiff leaves the
// block offsets out of a file in which no block was written.
#include "meshwright/geotiff/tilewriter.h"
#include "tileraster.h"

#include <QTemporaryDir>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <tiffio.h>

namespace {

using meshwright::CountedBlocks;
using meshwright::TileCounts;
using meshwright::TileGeometry;
using meshwright::TileIndex;
using zendel::testsupport::readTileRaster;

// Four blocks a side, so that the blocks can be told apart.
constexpr TileGeometry kGeometry{100, 512};
constexpr TileIndex kIndex{2, -3};
constexpr std::size_t kCells = std::size_t(512) * 512;

struct TiffCloser
{
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

} // namespace

TEST(TileWriterTest, TileWithoutCountsIsAFileThatOpens)
{
    const struct
    {
        const char* name;
        // Null: the writer is not told which blocks hold counts.
        std::function<std::unique_ptr<CountedBlocks>()> blocks;
        // Whether the writer goes by the listed cells rather than by blocks.
        bool cellsListed;
    } cases[] = {
        {"blocks not given", [] { return std::unique_ptr<CountedBlocks>(); }, false},
        {"no block marked", [] { return std::make_unique<CountedBlocks>(kGeometry.noCells, 128); },
         true},
        // What a cell of a damaged intermediate file with a count of 0 leaves.
        {"a listed cell whose count is 0",
         [] {
             auto blocks = std::make_unique<CountedBlocks>(kGeometry.noCells, 128);
             blocks->markFirstCount(7);
             return blocks;
         },
         true},
        {"more marked cells than are listed, all 0",
         [] {
             auto blocks = std::make_unique<CountedBlocks>(kGeometry.noCells, 128);
             for (std::uint32_t cell = 0; cell < kCells; cell += 8)
                 blocks->markFirstCount(cell);
             return blocks;
         },
         false},
    };
    // GDAL's no-data tag is one that libtiff does not know.
    TIFFSetWarningHandler(nullptr);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const TileCounts counts(kCells, 0u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<CountedBlocks> blocks = c.blocks();
        ASSERT_EQ(blocks != nullptr && blocks->cellsListed(), c.cellsListed);
        const std::string path = folder.filePath("grid_2_-3.tif").toStdString();
        std::string error;
        ASSERT_TRUE(meshwright::writeGeoTiffTile(nullptr, path, kGeometry, kIndex, counts,
                                                 blocks.get(), nullptr, std::string(), error))
            << error;

        const std::unique_ptr<TIFF, TiffCloser> tiff(TIFFOpen(path.c_str(), "r"));
        EXPECT_NE(tiff, nullptr);
        const auto raster = readTileRaster(QString::fromStdString(path));
        ASSERT_TRUE(raster.opened);
        EXPECT_EQ(raster.width, kGeometry.noCells);
        EXPECT_EQ(raster.height, kGeometry.noCells);
        ASSERT_EQ(raster.cells.size(), kCells);
        EXPECT_TRUE(std::all_of(raster.cells.begin(), raster.cells.end(),
                                [](std::uint32_t count) { return count == 0; }));
    }
}
