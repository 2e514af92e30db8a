// The engine at the edges of its inner working, each checked through its
// real files read back with GDAL: the lock when an engine is set up twice,
// counts that leave memory in the middle of a file, tiles counted only in
// their southern blocks, the zone-60 set-ups, and damaged intermediate files.
#include "georef/cprojection.h"
#include "georef/projsetupfiles.h"
#include "meshwright/geotiff/geotiffmodule.h"
#include "meshwright/meshwright.h"
#include "platform/programdata.h"
#include "referenceprojection.h"
#include "support/capture.h"
#include "support/datafolder.h"
#include "support/foldersnapshot.h"
#include "support/rawdata.h"
#include "tileraster.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <cmath>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <link.h>
#include <map>
#include <ogr_srs_api.h>
#include <proj.h>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using zendel::testsupport::findBelow;
using zendel::testsupport::positionDatagram;
using zendel::testsupport::readTileRaster;
using zendel::testsupport::StreamCapture;
using zendel::testsupport::TestDataFolder;
using zendel::testsupport::TileRaster;
using zendel::testsupport::writeFile;

const char kMercator[] = "+proj=merc +units=cm +ellps=WGS84";

// A cell by its column and row from the south over the whole grid.
using Cell = std::pair<std::int64_t, std::int64_t>;
using Tile = std::pair<std::int64_t, std::int64_t>;

std::int64_t floorDiv(std::int64_t value, std::int64_t divisor)
{
    return value >= 0 ? value / divisor : -((-value + divisor - 1) / divisor);
}

using zendel::testsupport::LonLat;
using zendel::testsupport::ReferenceProjection;

// The cell, by its column and row from the south over the whole grid, that
// the reference projects a position into.
Cell cellOf(const ReferenceProjection& reference, double lon, double lat, int cellSize)
{
    const auto [easting, northing] = reference.forward({lon, lat});
    return {std::int64_t(std::floor(easting / cellSize)),
            std::int64_t(std::floor(northing / cellSize))};
}

// A usable position at the middle of a cell.
std::string positionIn(const ReferenceProjection& reference, const Cell& cell, int cellSize)
{
    const LonLat at = reference.inverse((double(cell.first) + 0.5) * cellSize,
                                        (double(cell.second) + 0.5) * cellSize);
    return positionDatagram(at.lat, at.lon);
}

// Whether this process has loaded the engine's GDAL module.
bool geoTiffModuleLoaded()
{
    bool loaded = false;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* found) {
            const std::string name = info->dlpi_name != nullptr ? info->dlpi_name : "";
            const std::string module = meshwright::kGeoTiffModuleName;
            if (name.size() >= module.size() &&
                name.compare(name.size() - module.size(), module.size(), module) == 0)
                *static_cast<bool*>(found) = true;
            return 0;
        },
        &loaded);
    return loaded;
}

class EngineEdgesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_data.isValid());
        ASSERT_TRUE(m_work.isValid());
        m_data.setProgramData();
    }

    QString gridFolder(const QString& name) const { return m_work.path() + "/" + name; }

    // Writes a set-up of the target into the grid folder.
    void writeSetup(const QString& folder, const std::string& target)
    {
        ASSERT_TRUE(QDir().mkpath(folder));
        writeFile((folder + "/orb_projv6.txt").toStdString(),
                  "<ORB_Projection>\r\nEPSG:4326\r\n" + target + "\r\n");
    }

    // Loads the grid folder's set-up, as a front end does before an import.
    CProjection* loadProjection(const QString& folder)
    {
        CProjection* projection = CProjection::getInstance();
        EXPECT_EQ(projection->loadProjSetup((folder + "/orb_projv6.txt").toStdString()), 0);
        EXPECT_TRUE(projection->m_valid);
        return projection;
    }

    // Sets the engine up for the grid folder, its survey named after it.
    bool setUp(Meshwright& engine, const QString& folder, int cellSize, int noCells)
    {
        return engine.setGridParameters(cellSize, noCells, true, QDir(folder).dirName(), 0, folder,
                                        QString(), QString(), 0);
    }

    // One raw file gridded with the grid folder's set-up from start to
    // finish; the run's failures, a line each.
    std::string gridOneFile(const QString& folder, int cellSize, int noCells,
                            const std::string& bytes)
    {
        Meshwright engine(1);
        engine.setSkipDepths(0);
        engine.setProjection(loadProjection(folder));
        if (setUp(engine, folder, cellSize, noCells)) {
            engine.grid(rawFile(bytes));
            engine.writeShipstrack(true, QString());
            engine.finishGridding();
        }
        return engine.runFailures().join("\n").toStdString();
    }

    QString rawFile(const std::string& bytes)
    {
        const QString path = m_work.path() + "/survey" + QString::number(++m_rawFiles) + ".zendel";
        writeFile(path.toStdString(), bytes);
        return path;
    }

    TestDataFolder m_data{TestDataFolder::Logging::None};
    QTemporaryDir m_work;
    int m_rawFiles = 0;
};

// Checks that the grid folder holds a tile for each of the tiles and no
// other, and that every cell of each shows its count.
void expectGrid(const QString& folder, int noCells, const std::set<Tile>& tiles,
                const std::function<std::uint32_t(const Cell&)>& countOf)
{
    const QString name = QDir(folder).dirName();
    QStringList expectedFiles;
    for (const Tile& tile : tiles)
        expectedFiles << QString("%1_%2_%3.tif").arg(name).arg(tile.first).arg(tile.second);
    expectedFiles.sort();
    QStringList files = QDir(folder).entryList({"*.tif"}, QDir::Files);
    files.sort();
    EXPECT_EQ(files.join(", ").toStdString(), expectedFiles.join(", ").toStdString());
    for (const Tile& tile : tiles) {
        const QString file = QString("%1_%2_%3.tif").arg(name).arg(tile.first).arg(tile.second);
        SCOPED_TRACE(file.toStdString());
        const TileRaster raster = readTileRaster(folder + "/" + file);
        ASSERT_TRUE(raster.opened);
        ASSERT_EQ(raster.cells.size(), std::size_t(noCells) * std::size_t(noCells));
        int wrongCells = 0;
        for (int rowFromNorth = 0; rowFromNorth < noCells; ++rowFromNorth) {
            for (int column = 0; column < noCells; ++column) {
                const Cell cell{tile.first * noCells + column,
                                tile.second * noCells + (noCells - 1 - rowFromNorth)};
                const std::uint32_t expected = countOf(cell);
                const std::uint32_t shown = raster.at(column, rowFromNorth);
                if (shown != expected && ++wrongCells <= 5)
                    ADD_FAILURE() << "cell " << cell.first << ", " << cell.second << ": expected "
                                  << expected << ", the tile shows " << shown;
            }
        }
        EXPECT_EQ(wrongCells, 0);
    }
}

} // namespace

TEST_F(EngineEdgesTest, SettingUpForAnotherFolderLocksThatFolderAlone)
{
    const QString first = gridFolder("first");
    const QString second = gridFolder("second");
    Meshwright engine(1);
    engine.setSkipDepths(0);
    writeSetup(first, kMercator);
    writeSetup(second, kMercator);
    engine.setProjection(loadProjection(first));
    ASSERT_TRUE(setUp(engine, first, 100, 128));
    loadProjection(second);
    ASSERT_TRUE(setUp(engine, second, 100, 128));

    Meshwright other(1);
    other.setProjection(CProjection::getInstance());
    {
        StreamCapture errors(std::cerr);
        EXPECT_FALSE(setUp(other, second, 100, 128));
        EXPECT_NE(errors.text().find("in use by another import"), std::string::npos)
            << errors.text();
    }
    EXPECT_TRUE(setUp(other, first, 100, 128)) << other.runFailures().join("\n").toStdString();

    // The engine's run goes into the second folder alone.
    const ReferenceProjection reference(kMercator);
    ASSERT_TRUE(reference.valid());
    engine.grid(rawFile(positionIn(reference, {5, 7}, 100)));
    engine.writeShipstrack(true, QString());
    engine.finishGridding();
    EXPECT_EQ(engine.runFailures().join("\n").toStdString(), "");
    expectGrid(second, 128, {{0, 0}}, [](const Cell& cell) { return cell == Cell{5, 7} ? 1 : 0; });
    EXPECT_EQ(QDir(first).entryList({"*.tif"}, QDir::Files).join(", ").toStdString(), "");
}

TEST_F(EngineEdgesTest, CountsThatLeaveMemoryMidFileAddUpWithTheLaterOnes)
{
    // The engine holds this many positions of a file before it counts them,
    // and holds this many counted cells before they go to a scratch file.
    constexpr std::size_t kHeldPositions = std::size_t(1) << 20;
    constexpr std::size_t kHeldCells = std::size_t(1) << 19;
    constexpr int kCellSize = 100;
    constexpr int kNoCells = 512;
    // Positions at random over 1024 by 1024 cells from (-256, -256): parts
    // of nine tiles, on both sides of the origin.
    constexpr std::int64_t kWest = -256;
    constexpr std::int64_t kSouth = -256;
    constexpr std::int64_t kSide = 1024;
    constexpr std::size_t kPositions = kHeldPositions + (std::size_t(1) << 18);
    const ReferenceProjection reference(kMercator);
    ASSERT_TRUE(reference.valid());

    std::mt19937_64 random(20240607);
    std::uniform_int_distribution<std::int64_t> along(0, kSide - 1);
    std::vector<std::uint32_t> expected(std::size_t(kSide * kSide), 0);
    std::size_t cellsBeforeTheSpill = 0;
    std::size_t laterInEarlierCells = 0;
    std::size_t laterInNewCells = 0;
    std::string bytes;
    bytes.reserve(kPositions * zendel::testsupport::kPositionLength);
    for (std::size_t i = 0; i < kPositions; ++i) {
        const std::int64_t x = along(random);
        const std::int64_t y = along(random);
        std::uint32_t& count = expected[std::size_t(y * kSide + x)];
        if (i < kHeldPositions)
            cellsBeforeTheSpill += count == 0 ? 1 : 0;
        else
            (count == 0 ? laterInNewCells : laterInEarlierCells) += 1;
        ++count;
        bytes += positionIn(reference, {kWest + x, kSouth + y}, kCellSize);
    }
    // The file makes the engine put its counts aside before its end, and
    // comes back to cells counted before that as well as to new ones.
    ASSERT_GT(cellsBeforeTheSpill, kHeldCells);
    ASSERT_GT(laterInEarlierCells, 0u);
    ASSERT_GT(laterInNewCells, 0u);

    const QString folder = gridFolder("spill");
    writeSetup(folder, kMercator);
    EXPECT_EQ(gridOneFile(folder, kCellSize, kNoCells, bytes), "");
    std::set<Tile> tiles;
    for (std::int64_t tx = floorDiv(kWest, kNoCells); tx <= floorDiv(kWest + kSide - 1, kNoCells);
         ++tx) {
        for (std::int64_t ty = floorDiv(kSouth, kNoCells);
             ty <= floorDiv(kSouth + kSide - 1, kNoCells); ++ty)
            tiles.insert({tx, ty});
    }
    ASSERT_EQ(tiles.size(), 9u);
    expectGrid(folder, kNoCells, tiles, [&](const Cell& cell) -> std::uint32_t {
        const std::int64_t x = cell.first - kWest;
        const std::int64_t y = cell.second - kSouth;
        if (x < 0 || y < 0 || x >= kSide || y >= kSide)
            return 0;
        return expected[std::size_t(y * kSide + x)];
    });
}

TEST_F(EngineEdgesTest, TileCountedOnlyInItsSouthernBlocksShowsEveryCount)
{
    // A 512-cell tile is four blocks of 128 cells a side; the file holds the
    // northern rows first, so the southern blocks come last.
    constexpr int kCellSize = 100;
    constexpr int kNoCells = 512;
    using Counts = std::map<Cell, std::uint32_t>;
    Counts southernRow;
    for (std::int64_t row = 0; row < 128; ++row) {
        for (std::int64_t column = 0; column < kNoCells; ++column)
            southernRow[{column, row}] = std::uint32_t(1 + (column + row) % 3);
    }
    Counts southEastBlock;
    for (std::int64_t row = 0; row < 128; ++row) {
        for (std::int64_t column = 384; column < kNoCells; ++column)
            southEastBlock[{column, row}] = std::uint32_t(1 + (column * 7 + row) % 2);
    }
    const struct
    {
        const char* name;
        Counts counts;
    } cases[] = {
        // Few enough to be written cell by cell; counts of more than a byte.
        {"a few cells, south-west to south-east",
         {{{0, 0}, 1},
          {{5, 3}, 2},
          {{127, 127}, 300},
          {{128, 0}, 1},
          {{300, 64}, 256},
          {{511, 0}, 1},
          {{511, 127}, 3}}},
        // One block full of counts, still written from its listed cells.
        {"every cell of the south-east block", southEastBlock},
        // Too many to list: written block by block.
        {"every cell of the southern row of blocks", southernRow},
    };
    const ReferenceProjection reference(kMercator);
    ASSERT_TRUE(reference.valid());
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes;
        for (const auto& [cell, count] : c.counts) {
            const std::string position = positionIn(reference, cell, kCellSize);
            for (std::uint32_t i = 0; i < count; ++i)
                bytes += position;
        }
        const QString folder = gridFolder("south" + QString::number(++run));
        writeSetup(folder, kMercator);
        EXPECT_EQ(gridOneFile(folder, kCellSize, kNoCells, bytes), "");
        expectGrid(folder, kNoCells, {{0, 0}}, [&](const Cell& cell) -> std::uint32_t {
            const auto found = c.counts.find(cell);
            return found == c.counts.end() ? 0 : found->second;
        });
    }
}

TEST_F(EngineEdgesTest, Zone60SetUpsAreWrittenWithoutGdal)
{
    // The module stays loaded once loaded: only a process that has not
    // loaded it can tell.
    ASSERT_FALSE(geoTiffModuleLoaded());
    constexpr int kCellSize = 100;
    constexpr int kNoCells = 512;
    const auto checkZone60 = [&](const QString& folder, bool south, double lon, double lat) {
        const ReferenceProjection reference(loadProjection(folder)->m_targetCrs);
        ASSERT_TRUE(reference.valid());
        const Cell cell = cellOf(reference, lon, lat, kCellSize);
        EXPECT_EQ(gridOneFile(folder, kCellSize, kNoCells, positionDatagram(lat, lon)), "");
        const Tile tile{floorDiv(cell.first, kNoCells), floorDiv(cell.second, kNoCells)};
        expectGrid(folder, kNoCells, {tile},
                   [&](const Cell& other) -> std::uint32_t { return other == cell ? 1 : 0; });

        const TileRaster raster = readTileRaster(QString("%1/%2_%3_%4.tif")
                                                     .arg(folder, QDir(folder).dirName())
                                                     .arg(tile.first)
                                                     .arg(tile.second));
        OGRSpatialReferenceH crs = OSRNewSpatialReference(raster.wkt.c_str());
        ASSERT_NE(crs, nullptr) << raster.wkt;
        int north = -1;
        EXPECT_EQ(OSRGetUTMZone(crs, &north), 60) << raster.wkt;
        EXPECT_EQ(north, south ? 0 : 1) << raster.wkt;
        EXPECT_EQ(OSRGetLinearUnits(crs, nullptr), 0.01) << raster.wkt;
        OGRErr error = OGRERR_NONE;
        EXPECT_EQ(OSRGetSemiMajor(crs, &error), 6378137.0) << raster.wkt;
        EXPECT_NEAR(OSRGetInvFlattening(crs, &error), 298.257223563, 1e-9) << raster.wkt;
        OSRDestroySpatialReference(crs);
    };
    // The set-ups as the program writes them for the zone.
    const struct
    {
        const char* name;
        bool south;
        double lat;
    } cases[] = {{"UTM60N", false, 10.25}, {"UTM60S", true, -10.25}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = gridFolder(c.name);
        copySetupToGridFolder(QString::fromStdString(makeUtmProjSetup(60, c.south)), folder);
        checkZone60(folder, c.south, 177.75, c.lat);
        EXPECT_FALSE(geoTiffModuleLoaded());
    }

    // The same zone written by hand goes through GDAL: the module is seen
    // when it is loaded.
    const QString byHand = gridFolder("byhand");
    writeSetup(byHand, "+proj=utm +zone=60 +datum=WGS84 +units=cm");
    checkZone60(byHand, false, 177.75, 10.25);
    EXPECT_TRUE(geoTiffModuleLoaded());
}

TEST_F(EngineEdgesTest, DamagedIntermediateFileMakesNoTile)
{
    const struct
    {
        const char* name;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
        std::string reason;
    } cases[] = {
        {"a cell with a count of 0", {{5, 0}}, "is damaged: it holds a cell with a count of 0"},
        // The sum would wrap to 0.
        {"a cell's count past 32 bits",
         {{5, 0xFFFFFFFFu}, {5, 1}},
         "holds more positions in one cell than a tile can count (4294967295)"},
    };
    const ReferenceProjection reference(kMercator);
    ASSERT_TRUE(reference.valid());
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = gridFolder("damaged" + QString::number(++run));
        const QString name = QDir(folder).dirName();
        Meshwright engine(1);
        engine.setSkipDepths(0);
        writeSetup(folder, kMercator);
        engine.setProjection(loadProjection(folder));
        ASSERT_TRUE(setUp(engine, folder, 100, 128));
        engine.grid(rawFile(positionIn(reference, {5, 0}, 100)));
        engine.writeShipstrack(true, QString());

        // The tile's intermediate file, damaged behind its header before
        // the grid is finished.
        const QString pgdp =
            findBelow(folder + "/Process/" + name + ".building", name + "_0_0.pgdp");
        QFile file(pgdp);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite)) << pgdp.toStdString();
        ASSERT_TRUE(file.resize(32));
        ASSERT_TRUE(file.seek(32));
        for (const auto& [cell, count] : c.pairs) {
            const std::uint32_t pair[2] = {qToLittleEndian(cell), qToLittleEndian(count)};
            ASSERT_EQ(file.write(reinterpret_cast<const char*>(pair), sizeof pair), qint64(8));
        }
        file.close();
        {
            StreamCapture errors(std::cerr);
            engine.finishGridding();
        }

        const std::string failures = engine.runFailures().join("\n").toStdString();
        EXPECT_NE(failures.find(pgdp.toStdString()), std::string::npos) << failures;
        EXPECT_NE(failures.find(c.reason), std::string::npos) << failures;
        EXPECT_EQ(QDir(folder).entryList({"*.tif", "*.vrt"}, QDir::Files).join(", ").toStdString(),
                  "");
    }
}
