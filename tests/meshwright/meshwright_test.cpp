/*
 * Drives the Meshwright engine end to end in the order a front end uses. configure() loads a
 * set-up into the process-wide CProjection and sets the grid parameters, grid() counts each raw
 * file of synthetic datagrams, writeShipstrack() writes tracks, and finishGridding() makes and
 * commits the grid. expectTiles() reads the tiles, mosaic and embedded CRS back through GDAL and
 * the intermediate count files through readPgdp(). It compares them with counts derived
 * independently through a reference projection. Other tests check refusals and their reasons, the
 * folder lock across engines and processes, and that any failure keeps the earlier grid of the
 * same name whole, with forked children standing in for killed runs.
 */
#include "georef/cprojection.h"
#include "meshwright/meshwright.h"
#include "platform/programdata.h"
#include "referenceprojection.h"
#include "support/capture.h"
#include "support/datafolder.h"
#include "support/foldersnapshot.h"
#include "support/rawdata.h"
#include "tileraster.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cpl_conv.h>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gdal.h>
#include <gtest/gtest.h>
#include <iostream>
#include <limits>
#include <map>
#include <ogr_srs_api.h>
#include <proj.h>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using zendel::testsupport::datagram;
using zendel::testsupport::datagramHead;
using zendel::testsupport::differences;
using zendel::testsupport::findBelow;
using zendel::testsupport::FolderSnapshot;
using zendel::testsupport::positionDatagram;
using zendel::testsupport::readAll;
using zendel::testsupport::snapshot;
using zendel::testsupport::StreamCapture;
using zendel::testsupport::TestDataFolder;
using zendel::testsupport::writeFile;

// Centimetre units, so a cell size of 100 is a 1 m cell.
const char kMercator[] = "+proj=merc +units=cm +ellps=WGS84";
const char kUtm32North[] = "+proj=utm +zone=32 +datum=WGS84 +units=cm";

using Reference = zendel::testsupport::ReferenceProjection;
using zendel::testsupport::LonLat;

// A usable position datagram at a projected point of the reference.
std::string positionAt(const Reference& reference, double easting, double northing)
{
    // The inverse gives the longitude and latitude of a projected point in centimetres.
    // positionDatagram takes the latitude first.
    const LonLat position = reference.inverse(easting, northing);
    return positionDatagram(position.lat, position.lon);
}

using Raster = zendel::testsupport::TileRaster;

Raster readRaster(const QString& path)
{
    return zendel::testsupport::readTileRaster(path);
}

// The decoded contents of one intermediate count file: a 32-byte header (magic, version, cell
// size, cells to a side, and the tile's x and y), then 8-byte pairs of cell index and count.
struct Pgdp
{
    std::string magic;
    std::uint32_t version = 0;
    std::int32_t cellSize = 0;
    std::int32_t noCells = 0;
    std::int64_t tileX = 0;
    std::int64_t tileY = 0;
    std::vector<std::uint32_t> counts; // south row first
    // The number of whole 8-byte pairs after the header, counted whether or not each pair's cell
    // lies in the tile.
    int pairs = 0;
    bool outside = false; // a pair names a cell beyond the tile
};

// Builds T from sizeof(T) bytes, lowest first, whatever the host's byte order. For a signed T the
// cast keeps the low bits, so bytes FF FF FF FF read as std::int32_t give -1.
template <typename T> T littleEndian(const QByteArray& bytes, int offset)
{
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        bits |= std::uint64_t(static_cast<unsigned char>(bytes[offset + int(i)])) << (8 * i);
    return static_cast<T>(bits);
}

Pgdp readPgdp(const QString& path)
{
    Pgdp tile;
    const QByteArray bytes = readAll(path);
    // A file shorter than the header yields a default Pgdp. Its empty magic then fails
    // expectTiles's check, and no byte past the end is read.
    if (bytes.size() < 32)
        return tile;
    tile.magic = bytes.left(4).toStdString();
    tile.version = littleEndian<std::uint32_t>(bytes, 4);
    tile.cellSize = littleEndian<std::int32_t>(bytes, 8);
    tile.noCells = littleEndian<std::int32_t>(bytes, 12);
    tile.tileX = littleEndian<std::int64_t>(bytes, 16);
    tile.tileY = littleEndian<std::int64_t>(bytes, 24);
    // Pairs of cell and count after the header, file by file.
    tile.counts.assign(std::size_t(tile.noCells) * std::size_t(tile.noCells), 0u);
    // Integer division drops a trailing partial pair, and the loop below stops before it as well.
    tile.pairs = (bytes.size() - 32) / 8;
    for (int offset = 32; offset + 8 <= bytes.size(); offset += 8) {
        const auto cell = littleEndian<std::uint32_t>(bytes, offset);
        // Pairs that name the same cell add up. An index of noCells² or more sets outside instead
        // of being stored.
        if (cell < tile.counts.size())
            tile.counts[cell] += littleEndian<std::uint32_t>(bytes, offset + 4);
        else
            tile.outside = true;
    }
    return tile;
}

QStringList filesIn(const QString& folder, const QString& pattern)
{
    QStringList names = QDir(folder).entryList({pattern}, QDir::Files, QDir::Name);
    // entryList already sorts by name. sort() applies the same plain string order used for the
    // expected lists that are compared with the result.
    names.sort();
    return names;
}

// The names of the files below a folder, at any depth.
QStringList filesBelow(const QString& folder, const QString& pattern)
{
    // Holds file names only, without their folders, so a name found in two shard folders appears
    // twice. Hidden files count.
    QStringList names;
    QDirIterator found(folder, {pattern}, QDir::Files | QDir::Hidden | QDir::System,
                       QDirIterator::Subdirectories);
    while (found.hasNext())
        names << QFileInfo(found.next()).fileName();
    names.sort();
    return names;
}

using TileKey = std::pair<long long, long long>;
using CellKey = std::pair<long long, long long>; // column, row from the south
using ExpectedCounts = std::map<TileKey, std::map<CellKey, long long>>;

// Gives each test a program data folder and a work folder that holds the grid folder
// "<work>/survey7". Its helpers configure engines, write raw files and leave runs stopped as a
// kill would.
class EngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_data.isValid());
        ASSERT_TRUE(m_work.isValid());
        m_data.setProgramData();
        m_gridFolder = m_work.path() + "/survey7";
        ASSERT_TRUE(QDir().mkpath(m_gridFolder));
    }

    // Loads a set-up with the target into the process-wide projection, as a
    // front end does before an import.
    CProjection* loadProjection(const std::string& target)
    {
        // The set-up file lies in the grid folder itself, which is why one listing below removes
        // "orb_projv6.txt".
        const QString path = m_gridFolder + "/orb_projv6.txt";
        writeFile(path.toStdString(), "<ORB_Projection>\r\nEPSG:4326\r\n" + target + "\r\n");
        CProjection* projection = CProjection::getInstance();
        projection->loadProjSetup(path.toStdString());
        return projection;
    }

    void configure(Meshwright& engine, const std::string& target, int cellSize, int noCells,
                   const QString& surveyName = QStringLiteral("survey7"))
    {
        engine.setSkipDepths(0);
        CProjection* projection = loadProjection(target);
        // A failed assertion here returns from configure() only, not from the test. stoppedRunOf()
        // checks HasFailure() for that reason.
        ASSERT_TRUE(projection->m_valid);
        engine.setProjection(projection);
        ASSERT_TRUE(engine.setGridParameters(cellSize, noCells, true, surveyName, 0, m_gridFolder,
                                             QString(), QString(), 0));
    }

    // A complete grid of one file, Mercator, 1 m cells, 128-cell tiles, with
    // its track: the earlier grid that a test's next one meets in the folder.
    void gridEarlierSurvey(const std::string& bytes)
    {
        // Gridding, appending the track and finishing with one engine, which is destroyed at the
        // end and frees the folder for the test's next engine.
        Meshwright engine(1);
        configure(engine, kMercator, 100, 128);
        engine.grid(rawFile("a.zendel", bytes));
        engine.writeShipstrack(true, QString());
        engine.finishGridding();
    }

    // Runs the steps in a child process, which they end by a call of
    // endAsAKillWould while the engine still lives: nothing of the engine's
    // is destroyed, and what the steps wrote stays as they left it.
    void runStoppedByAKill(const std::function<void()>& steps)
    {
        // The child inherits the test's memory and open files, and nothing that it does afterwards
        // reaches the parent except through the folder.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            steps();
            _exit(2); // the steps did not end the child
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // Only endAsAKillWould ends the child with status 0, so a child that failed an assertion
        // fails here instead.
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }

    static void endAsAKillWould()
    {
        // _exit() leaves C++ streams unflushed, so they are flushed by hand. No destructor runs
        // after this, but the process's descriptors close, so the flock on the folder's lock file
        // goes with it.
        std::cout.flush();
        std::cerr.flush();
        _exit(0);
    }

    // Sets up a run of the survey name, grids one raw file into it, and is
    // stopped there.
    void stoppedRunOf(const QString& surveyName, const QString& rawName, const std::string& bytes)
    {
        const QString raw = rawFile(rawName, bytes);
        runStoppedByAKill([&] {
            Meshwright engine(1);
            configure(engine, kMercator, 100, 128, surveyName);
            engine.grid(raw);
            engine.writeShipstrack(true, QString());
            // The child ends as a kill would only when nothing failed. Otherwise it falls through
            // to _exit(2), and the parent's status check reports the failure.
            if (!::testing::Test::HasFailure())
                endAsAKillWould();
        });
    }

    // Where a run writes its grid until the grid is complete.
    QString stagingFolder(const QString& name = QStringLiteral("survey7")) const
    {
        return m_gridFolder + "/Process/" + name + ".building";
    }

    // A file of the run's grid wherever its staging folder holds it, or a
    // path where there is none.
    QString staged(const QString& fileName, const QString& name = QStringLiteral("survey7")) const
    {
        return findBelow(stagingFolder(name), fileName);
    }

    QString rawFile(const QString& name, const std::string& bytes)
    {
        const QString path = m_work.path() + "/" + name;
        writeFile(path.toStdString(), bytes);
        return path;
    }

    TestDataFolder m_data{TestDataFolder::Logging::None};
    QTemporaryDir m_work;
    QString m_gridFolder;
};

// Checks every ".tif" tile, the ".vrt" mosaic and the ".pgdp" files against
// the expected counts.
void expectTiles(const QString& gridFolder, const QString& name, int cellSize, int noCells,
                 const ExpectedCounts& expected)
{
    QStringList expectedGrids;
    QStringList expectedIntermediates;
    for (const auto& entry : expected) {
        // The stem "<name>_<x>_<y>", for example "survey7_-1_-1" for tile (-1, -1).
        const QString stem =
            QStringLiteral("%1_%2_%3").arg(name).arg(entry.first.first).arg(entry.first.second);
        expectedGrids << stem + ".tif";
        expectedIntermediates << stem + ".pgdp";
    }
    expectedGrids.sort();
    expectedIntermediates.sort();
    // This grid's files, not those of another survey name in the folder.
    const QRegularExpression ofThisGrid("\\A" + QRegularExpression::escape(name) +
                                        "_-?\\d+_-?\\d+\\.");
    EXPECT_EQ(filesIn(gridFolder, "*.tif").filter(ofThisGrid), expectedGrids);
    EXPECT_EQ(filesIn(gridFolder + "/Process", "*.pgdp").filter(ofThisGrid), expectedIntermediates);
    // No pending or temporary files, nor grid files of the older forms.
    EXPECT_EQ(filesIn(gridFolder, "*.tmp").filter(ofThisGrid), QStringList());
    EXPECT_EQ(filesIn(gridFolder, "*.asc") + filesIn(gridFolder, "*.prj"), QStringList());
    // Process keeps no folder once the grid is finished, so no staging or committed folder
    // remains.
    EXPECT_EQ(QDir(gridFolder + "/Process").entryList(QDir::Dirs | QDir::NoDotAndDotDot),
              QStringList());

    // The tile side in centimetres; 128 cells of 100 cm give 12,800.
    const long long tileSize = (long long)noCells * cellSize;
    // The map orders tiles by x first, so the first key holds the westmost x. The north tile row
    // is the largest y over all keys.
    long long west = expected.begin()->first.first;
    long long north = expected.begin()->first.second;
    for (const auto& entry : expected)
        north = std::max(north, entry.first.second);
    const Raster mosaic = readRaster(gridFolder + "/" + name + ".vrt");
    ASSERT_TRUE(mosaic.opened);
    // The mosaic's origin is its north-west corner. With tiles (-1, -1) and (0, 0) of 12,800 cm,
    // that corner is at -12,800 west and 12,800 north, the top edge of tile row 0.
    EXPECT_EQ(mosaic.transform[0], double(west * tileSize));
    EXPECT_EQ(mosaic.transform[3], double((north + 1) * tileSize));
    EXPECT_EQ(mosaic.transform[1], cellSize);
    EXPECT_EQ(mosaic.transform[5], -cellSize);
    // A linear unit of 0.01 m means the rasters are in centimetres.
    EXPECT_EQ(mosaic.linearUnits, 0.01);
    EXPECT_TRUE(mosaic.noDataIsZero);
    ASSERT_FALSE(mosaic.cells.empty());
    long long mosaicTotal = 0;
    // The sum covers the whole mosaic, including any cell outside the expected tiles.
    for (const std::uint32_t count : mosaic.cells)
        mosaicTotal += count;
    long long expectedTotal = 0;

    for (const auto& [tile, cells] : expected) {
        const QString stem = QStringLiteral("%1_%2_%3").arg(name).arg(tile.first).arg(tile.second);
        SCOPED_TRACE(stem.toStdString());

        const Raster grid = readRaster(gridFolder + "/" + stem + ".tif");
        ASSERT_TRUE(grid.opened);
        EXPECT_EQ(grid.width, noCells);
        EXPECT_EQ(grid.height, noCells);
        // The origin is the tile's north-west corner, in centimetres.
        EXPECT_EQ(grid.transform[0], double(tile.first * tileSize));
        EXPECT_EQ(grid.transform[3], double((tile.second + 1) * tileSize));
        EXPECT_EQ(grid.transform[1], cellSize);
        EXPECT_EQ(grid.transform[5], -cellSize);
        EXPECT_EQ(grid.transform[2], 0.0);
        EXPECT_EQ(grid.transform[4], 0.0);
        EXPECT_EQ(grid.linearUnits, 0.01) << grid.wkt;
        EXPECT_TRUE(grid.noDataIsZero);
        ASSERT_EQ(grid.cells.size(), std::size_t(noCells) * noCells);

        const Pgdp intermediate = readPgdp(gridFolder + "/Process/" + stem + ".pgdp");
        EXPECT_EQ(intermediate.magic, "PGDP");
        EXPECT_EQ(intermediate.version, 2u);
        EXPECT_EQ(intermediate.cellSize, cellSize);
        EXPECT_EQ(intermediate.noCells, noCells);
        EXPECT_EQ(intermediate.tileX, tile.first);
        EXPECT_EQ(intermediate.tileY, tile.second);
        EXPECT_FALSE(intermediate.outside);
        // Only cells with counts take room.
        EXPECT_LE(intermediate.pairs, 8 * int(cells.size()));

        // This tile's offset in the mosaic, with columns counted from the west and rows from the
        // north. In a mosaic of (-1, -1) and (0, 0) with 128 cells, tile (0, 0) starts at column
        // 128, row 0.
        const long long mosaicColumn0 = (tile.first - west) * noCells;
        const long long mosaicRow0 = (north - tile.second) * noCells;
        int wrongCells = 0;
        for (int row = 0; row < noCells; ++row) {
            for (int column = 0; column < noCells; ++column) {
                const auto found = cells.find({column, row});
                const long long count = found == cells.end() ? 0 : found->second;
                // Expected rows count from the south and raster rows from the north, so expected
                // row 0 is raster row noCells - 1.
                const std::uint32_t shown = grid.at(column, noCells - 1 - row);
                const std::uint32_t inMosaic =
                    mosaic.at(int(mosaicColumn0 + column), int(mosaicRow0 + noCells - 1 - row));
                const std::uint32_t stored =
                    intermediate.counts[std::size_t(row) * noCells + column];
                if (shown != count || stored != count || inMosaic != count) {
                    // At most five cells are reported per tile, while wrongCells still counts
                    // every cell that disagrees.
                    if (++wrongCells <= 5)
                        ADD_FAILURE() << "cell column " << column << " row " << row << ": expected "
                                      << count << ", grid shows " << shown << ", mosaic shows "
                                      << inMosaic << ", intermediate holds " << stored;
                }
                // Every cell of every expected tile adds to the total, so the mosaic's sum matches
                // it only if no count lies outside those tiles.
                expectedTotal += count;
            }
        }
        EXPECT_EQ(wrongCells, 0);
    }
    // The mosaic holds nothing beyond the tiles.
    EXPECT_EQ(mosaicTotal, expectedTotal);
}

TEST_F(EngineTest, RefusedGridParametersKeepNothing)
{
    const QString tideFile = m_work.path() + "/survey.tide";
    const QString geoidFile = m_work.path() + "/survey.geoid";
    writeFile(tideFile.toStdString(), "tide\n");
    writeFile(geoidFile.toStdString(), "geoid\n");
    const QString missing = m_work.path() + "/missing.tide";
    const QString folder = m_work.path();
    // A path below a regular file, where no folder can be made.
    const QString underAFile = tideFile + "/grid";

    struct Case
    {
        const char* label;
        int cellSize;
        int noCells;
        QString gridFolder;
        QString tide;
        QString geoid;
        int geoidType;
        bool accepted;
    };
    // One grid folder is shared by all cases and removed before each, so Process exists only when
    // that case made it.
    const QString grid = m_work.path() + "/g";
    // The accepted cases use 128, 256 or 512 cells and geoid type 0 or 1. Sizes such as 127, 129
    // and 1024 are refused, as are a cell size of 0 or less and any tide or geoid path that is not
    // a readable file.
    const Case cases[] = {
        {"smallest cell, 128 cells", 1, 128, grid, {}, {}, 0, true},
        {"256 cells, tide and geoid files, Canada", 100, 256, grid, tideFile, geoidFile, 1, true},
        {"512 cells", 5000, 512, grid, {}, geoidFile, 0, true},
        {"cell size 0", 0, 512, grid, {}, {}, 0, false},
        {"negative cell size", -100, 512, grid, {}, {}, 0, false},
        {"0 cells", 100, 0, grid, {}, {}, 0, false},
        {"127 cells", 100, 127, grid, {}, {}, 0, false},
        {"129 cells", 100, 129, grid, {}, {}, 0, false},
        {"1024 cells", 100, 1024, grid, {}, {}, 0, false},
        {"empty grid folder", 100, 512, {}, {}, {}, 0, false},
        {"grid folder below a file", 100, 512, underAFile, {}, {}, 0, false},
        {"missing tide file", 100, 512, grid, missing, {}, 0, false},
        {"tide path is a folder", 100, 512, grid, folder, {}, 0, false},
        {"missing geoid file", 100, 512, grid, {}, missing, 0, false},
        {"geoid path is a folder", 100, 512, grid, {}, folder, 0, false},
        {"geoid type 2", 100, 512, grid, {}, {}, 2, false},
        {"geoid type -1", 100, 512, grid, {}, {}, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QDir(grid).removeRecursively();
        Meshwright engine(1);
        EXPECT_EQ(engine.setGridParameters(c.cellSize, c.noCells, true, "g", 0, c.gridFolder,
                                           c.tide, c.geoid, c.geoidType),
                  c.accepted);
        EXPECT_EQ(QDir(grid + "/Process").exists(), c.accepted);
        // The track goes into the staging folder of an accepted set; without
        // one there is nowhere to write it.
        EXPECT_EQ(engine.writeShipstrack(true, QString()), c.accepted ? 0 : -1);
        // An accepted set creates the track file even though it holds no position.
        EXPECT_EQ(QFile::exists(grid + "/Process/g.building/g_track.csv"), c.accepted);
    }
}

// The front ends show why the parameters were refused: the record of
// failures holds the reason of the latest refusal alone.
TEST_F(EngineTest, ARefusalSaysWhy)
{
    const QString tideFile = m_work.path() + "/survey.tide";
    writeFile(tideFile.toStdString(), "tide\n");
    const QString missing = m_work.path() + "/missing.file";
    Meshwright holder(1);
    // holder takes the lock on m_gridFolder, so the last case finds that folder in use.
    configure(holder, kMercator, 100, 128);

    struct Case
    {
        const char* label;
        int cellSize;
        QString gridFolder;
        QString tide;
        QString geoid;
        QString reason;
    };
    const QString grid = m_work.path() + "/g";
    // Each case passes the checks before its own, so its reason is the one reported. The geoid
    // case, for example, gives a readable tide file.
    const Case cases[] = {
        {"cell size 0", 0, grid, {}, {}, "invalid grid parameters"},
        {"missing tide file", 100, grid, missing, {}, "the tide file cannot be read"},
        {"missing geoid file", 100, grid, tideFile, missing, "the geoid file cannot be read"},
        {"grid folder below a file",
         100,
         tideFile + "/grid",
         {},
         {},
         "the grid folder cannot be created: Not a directory"},
        {"grid folder in use",
         100,
         m_gridFolder,
         {},
         {},
         "the grid folder is in use by another import"},
    };
    Meshwright engine(1);
    engine.setProjection(CProjection::getInstance());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        StreamCapture errors(std::cerr);
        EXPECT_FALSE(engine.setGridParameters(c.cellSize, 128, true, "g", 0, c.gridFolder, c.tide,
                                              c.geoid, 0));
        // Exactly one reason is recorded, because each refusal replaces the previous one.
        EXPECT_EQ(engine.runFailures(), QStringList{c.reason});
    }
    // An accepted set clears the record of failures.
    EXPECT_TRUE(engine.setGridParameters(100, 128, true, "g", 0, grid, tideFile, QString(), 0));
    EXPECT_EQ(engine.runFailures(), QStringList());
}

TEST_F(EngineTest, KnownTrackLandsInItsCellsAndTiles)
{
    struct Case
    {
        const char* label;
        const char* target;
        int cellSize;
        int noCells;
        QString surveyName;
        QString fileStem;
        TileKey baseTile;
    };
    // The third case's base tile (976, 12123), with 512 m tiles, has its south-west corner at
    // easting 499,712 m and northing 6,206,976 m, near zone 32's central meridian at 56 degrees
    // north. With no survey name, the second case's files take the stem "grid".
    const Case cases[] = {
        {"Mercator around the origin", kMercator, 100, 128, "survey7", "survey7", {0, 0}},
        {"Mercator west of the origin, no survey name", kMercator, 250, 256, "", "grid", {-3, 2}},
        {"UTM 32 north at 56 degrees", kUtm32North, 100, 512, "survey7", "survey7", {976, 12123}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QDir(m_gridFolder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(m_gridFolder));
        const Reference reference(c.target);
        ASSERT_TRUE(reference.valid());
        Meshwright engine(1);
        configure(engine, c.target, c.cellSize, c.noCells, c.surveyName);

        // The tile side in cells and the cell size in centimetres for the case.
        const long long n = c.noCells;
        const double size = c.cellSize;
        // Cells by their offset from the base tile's south-west cell; a point
        // sits at the cell's centre or 1 cm inside its south-west corner.
        struct Point
        {
            long long dx;
            long long dy;
            bool atCorner;
            int times;
        };
        const Point points[] = {
            {5, 7, false, 3},            // base tile
            {-1, -1, true, 1},           // tile to the south-west, its north-east cell
            {n, 0, true, 2},             // tile to the east, its south-west cell
            {n - 1, 2 * n + 3, false, 1} // two tiles to the north
        };
        std::string bytes;
        ExpectedCounts expected;
        std::vector<LonLat> taken;
        for (const Point& p : points) {
            // The point's cell in absolute cell numbers, counted from the projection's origin.
            const long long cx = c.baseTile.first * n + p.dx;
            const long long cy = c.baseTile.second * n + p.dy;
            // The inset is 1 cm from the cell's south-west corner for corner points, or half a
            // cell for centre points.
            const double inset = p.atCorner ? 1.0 : size / 2;
            const LonLat position = reference.inverse(cx * size + inset, cy * size + inset);
            for (int i = 0; i < p.times; ++i) {
                // Status bit 0x01 makes the position usable, and each usable position is followed
                // by a depth datagram.
                bytes += positionDatagram(position.lat, position.lon, 0x01);
                bytes += datagram(64, "DPTH");
                taken.push_back(position);
            }
            // Offsets are -1 or lie in [0, 3n), so -1 means the tile before and other offsets
            // divide plainly. The last point, with dy = 2n + 3, lands two tile rows north.
            const TileKey tile{c.baseTile.first + (p.dx < 0 ? -1 : p.dx / n),
                               c.baseTile.second + (p.dy < 0 ? -1 : p.dy / n)};
            // The cell within the tile is taken as ((d % n) + n) % n, so dx = -1 with n = 128
            // gives column 127, and dy = 2n + 3 gives row 3.
            expected[tile][{(p.dx % n + n) % n, (p.dy % n + n) % n}] += p.times;

            // The corner of the cell, as the grid places it, holds the point by
            // PROJ's own transformation of it.
            const auto [easting, northing] = reference.forward(position);
            // Checks the reference itself against the test's expectation, which matters most for
            // points only 1 cm inside a cell's corner.
            const double west = double(tile.first * n + (p.dx % n + n) % n) * size;
            const double south = double(tile.second * n + (p.dy % n + n) % n) * size;
            EXPECT_GE(easting, west);
            EXPECT_LT(easting, west + size);
            EXPECT_GE(northing, south);
            EXPECT_LT(northing, south + size);
        }
        // A position without its status bit is not used.
        const LonLat unused = reference.inverse((c.baseTile.first * n + 6) * size + size / 2,
                                                (c.baseTile.second * n + 7) * size + size / 2);
        // Status 0x02 lacks bit 0x01, so this position is neither counted nor written to the
        // track.
        bytes += positionDatagram(unused.lat, unused.lon, 0x02);

        StreamCapture errors(std::cerr);
        engine.grid(rawFile("track.zendel", bytes));
        const QString trackPath = m_work.path() + "/track.csv";
        // Written without appending and to a path of its own, the track returns its position
        // count, 3 + 1 + 2 + 1 = 7, without the unusable position.
        EXPECT_EQ(engine.writeShipstrack(false, trackPath), int(taken.size()));
        engine.finishGridding();
        // A clean run prints no warning at all.
        EXPECT_EQ(errors.text(), "");

        expectTiles(m_gridFolder, c.fileStem, c.cellSize, c.noCells, expected);

        // A GIS that takes the CRS embedded in a tile puts the positions where
        // the grid has them.
        const TileKey firstTile = expected.begin()->first;
        // The WKT that GDAL reads from the first tile.
        const std::string wkt = readRaster(QStringLiteral("%1/%2_%3_%4.tif")
                                               .arg(m_gridFolder, c.fileStem)
                                               .arg(firstTile.first)
                                               .arg(firstTile.second))
                                    .wkt;
        const Reference fromPrj(wkt);
        ASSERT_TRUE(fromPrj.valid()) << wkt;
        for (const LonLat& position : {taken.front(), taken.back()}) {
            // Both projections work in centimetres, so the tolerance is 0.01 cm.
            EXPECT_NEAR(fromPrj.forward(position).first, reference.forward(position).first, 0.01);
            EXPECT_NEAR(fromPrj.forward(position).second, reference.forward(position).second, 0.01);
        }

        // The track holds the taken positions in file order, in centimetres.
        const QList<QByteArray> lines = readAll(trackPath).split('\n');
        // Each line ends with '\n', so splitting gives one more element than there are positions,
        // and the last element is empty.
        ASSERT_EQ(lines.size(), int(taken.size()) + 1);
        EXPECT_TRUE(lines.back().isEmpty());
        // Two decimals, with an optional minus sign.
        const QRegularExpression lineForm(QStringLiteral("^-?\\d+\\.\\d\\d,-?\\d+\\.\\d\\d$"));
        for (std::size_t i = 0; i < taken.size(); ++i) {
            const QString line = QString::fromLatin1(lines[int(i)]);
            EXPECT_TRUE(lineForm.match(line).hasMatch()) << line.toStdString();
            const auto [easting, northing] = reference.forward(taken[i]);
            // Rounding to two decimals moves a value by at most 0.005; 0.0051 leaves a little
            // floating-point room.
            EXPECT_NEAR(line.section(',', 0, 0).toDouble(), easting, 0.0051);
            EXPECT_NEAR(line.section(',', 1, 1).toDouble(), northing, 0.0051);
        }
    }
}

TEST_F(EngineTest, CountsAddUpOverFilesAndTheIntermediatesFollow)
{
    const Reference reference(kMercator);
    ASSERT_TRUE(reference.valid());
    Meshwright engine(1);
    configure(engine, kMercator, 100, 128);

    const LonLat inBaseTile = reference.inverse(1050, 2050);     // tile 0 0, cell 10 20
    const LonLat inOtherTile = reference.inverse(-12750, -1250); // tile -1 -1, cell 0 115
    auto points = [](const LonLat& at, int times) {
        std::string bytes;
        for (int i = 0; i < times; ++i)
            bytes += positionDatagram(at.lat, at.lon);
        return bytes;
    };
    // Until the grid is complete its files are the run's own.
    const QString baseTile = QStringLiteral("survey7_0_0.pgdp");
    // -12,750 cm floors to cell -128, which is column 0 of tile -1, and -1,250 cm floors to cell
    // -13, which is row 115 of tile -1.
    const QString otherTile = QStringLiteral("survey7_-1_-1.pgdp");

    engine.grid(rawFile("a.zendel", points(inBaseTile, 2)));
    // Each grid() call leaves its counts in the staged intermediate file, at index row * 128 +
    // column.
    EXPECT_EQ(readPgdp(staged(baseTile)).counts.at(20 * 128 + 10), 2u);
    // A tile the file does not reach gets no file.
    EXPECT_FALSE(QFileInfo::exists(staged(otherTile)));
    EXPECT_EQ(filesIn(m_gridFolder, "*.asc"), QStringList());

    engine.grid(rawFile("b.zendel", points(inBaseTile, 3) + points(inOtherTile, 1)));
    // The second file's 3 are added to the first file's 2 in the same staged file, making 5.
    EXPECT_EQ(readPgdp(staged(baseTile)).counts.at(20 * 128 + 10), 5u);
    EXPECT_EQ(readPgdp(staged(otherTile)).counts.at(115 * 128 + 0), 1u);

    engine.finishGridding();
    expectTiles(m_gridFolder, "survey7", 100, 128,
                {{{0, 0}, {{{10, 20}, 5}}}, {{-1, -1}, {{{0, 115}, 1}}}});
}

TEST_F(EngineTest, TracksOverManyTilesKeepEveryCount)
{
    // Forty tiles, each passed on the way out and on the way back, then once
    // more by a second file.
    const Reference reference(kMercator);
    ASSERT_TRUE(reference.valid());
    Meshwright engine(1);
    configure(engine, kMercator, 100, 128);
    constexpr int kTiles = 40;
    auto inTile = [&reference](int tile) {
        // x = tile * 12,800 + 350 cm is column 3 of that tile, and 550 cm is row 5 of tile row 0.
        const LonLat at = reference.inverse(tile * 12800.0 + 350, 550); // cell 3 5
        return positionDatagram(at.lat, at.lon);
    };
    std::string outAndBack;
    for (int tile = 0; tile < kTiles; ++tile)
        outAndBack += inTile(tile);
    for (int tile = kTiles - 1; tile >= 0; --tile)
        outAndBack += inTile(tile);
    std::string once;
    for (int tile = 0; tile < kTiles; ++tile)
        once += inTile(tile);

    engine.grid(rawFile("a.zendel", outAndBack));
    engine.grid(rawFile("b.zendel", once));
    engine.finishGridding();

    ExpectedCounts expected;
    for (int tile = 0; tile < kTiles; ++tile)
        expected[{tile, 0}][{3, 5}] = 3;
    expectTiles(m_gridFolder, "survey7", 100, 128, expected);
}

TEST_F(EngineTest, TilesOfFewAndOfManyCountedCellsHoldEveryCount)
{
    // A tile is written from its counted cells while they are few, from its
    // counted blocks beyond; a block of many counts among few goes through
    // the general compressor.
    const Reference reference(kMercator);
    ASSERT_TRUE(reference.valid());
    constexpr int kNoCells = 512;
    using Cells = std::map<CellKey, long long>;
    // Fills count cells row by row, 128 to a row, from the given corner, so 5000 cells make 39
    // full rows and 8 more.
    auto block = [](int firstColumn, int firstRow, int count) {
        Cells cells;
        for (int i = 0; i < count; ++i)
            cells[{firstColumn + i % 128, firstRow + i / 128}] = 1;
        return cells;
    };
    // Takes every step-th cell in linear order. For step 13 and 17,000 cells the last index,
    // 220,987, stays below 512², so each cell is hit once, and 17,000 is more than 262,144 / 16 =
    // 16,384.
    auto every = [](int step, int count) {
        Cells cells;
        for (int i = 0; i < count; ++i)
            cells[{(i * step) % kNoCells, (i * step) / kNoCells}] = 1 + i % 3;
        return cells;
    };
    struct Case
    {
        const char* label;
        Cells cells;
    };
    // A count of 300 does not fit in one byte.
    Cells few = {{{0, 0}, 1}, {{511, 511}, 3}, {{130, 5}, 2}, {{200, 300}, 300}};
    Cells crowdedBlock = block(128, 256, 5000);
    // A single count in another block, away from the crowded one.
    crowdedBlock[{3, 500}] = 2;
    const Case cases[] = {
        {"a few cells far apart, one of a count of two bytes", few},
        {"one block crowded, another with one count", crowdedBlock},
        {"more than one cell in sixteen of the tile", every(13, 17000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QDir(m_gridFolder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(m_gridFolder));
        std::string bytes;
        for (const auto& [cell, count] : c.cells) {
            // The position sits at the cell's centre.
            const std::string position =
                positionAt(reference, cell.first * 100.0 + 50, cell.second * 100.0 + 50);
            for (long long i = 0; i < count; ++i)
                bytes += position;
        }
        Meshwright engine(1);
        configure(engine, kMercator, 100, kNoCells);
        engine.grid(rawFile("a.zendel", bytes));
        engine.finishGridding();
        expectTiles(m_gridFolder, "survey7", 100, kNoCells, {{{0, 0}, c.cells}});
    }
}

TEST_F(EngineTest, TrackFileAppendsOrReplaces)
{
    Meshwright engine(1);
    configure(engine, kMercator, 100, 512);
    const std::string twoPoints = positionDatagram(1.0, 2.0) + positionDatagram(-1.0, -2.0);
    const QString defaultTrack = m_gridFolder + "/survey7_track.csv";
    const QString stagedTrack = stagingFolder() + "/survey7_track.csv";

    engine.grid(rawFile("a.zendel", twoPoints));
    // Appending to the grid's staged track adds 2 and then 1, for 3 lines in all.
    EXPECT_EQ(engine.writeShipstrack(true, QString()), 2);
    engine.grid(rawFile("b.zendel", positionDatagram(0.5, 0.5)));
    EXPECT_EQ(engine.writeShipstrack(true, QString()), 1);
    // The grid's track takes its place once the grid is complete.
    EXPECT_FALSE(QFile::exists(defaultTrack));
    EXPECT_EQ(readAll(stagedTrack).count('\n'), 3);

    // Without appending, the track is replaced by the latest file's single position.
    EXPECT_EQ(engine.writeShipstrack(false, QString()), 1);
    EXPECT_EQ(readAll(stagedTrack).count('\n'), 1);

    // A path whose folder does not exist returns -1.
    EXPECT_EQ(engine.writeShipstrack(true, m_work.path() + "/no/such/folder/track.csv"), -1);

    // A long file keeps its order, however the engine stores it.
    constexpr int kLong = 70000;
    std::string longTrack;
    // Longitude i * 1e-5 degrees on the equator, so every easting is larger than the one before.
    for (int i = 0; i < kLong; ++i)
        longTrack += positionDatagram(0.0, i * 1e-5);
    engine.grid(rawFile("long.zendel", longTrack));
    EXPECT_EQ(engine.writeShipstrack(false, QString()), kLong);
    engine.finishGridding();
    // Once the grid is finished, the staging folder is gone and the track lies in the grid folder.
    EXPECT_FALSE(QFileInfo::exists(stagingFolder()));
    const QList<QByteArray> lines = readAll(defaultTrack).split('\n');
    ASSERT_EQ(lines.size(), kLong + 1);
    int outOfOrder = 0;
    for (int i = 1; i < kLong; ++i)
        outOfOrder += lines[i].split(',')[0].toDouble() <= lines[i - 1].split(',')[0].toDouble();
    // Counts the steps where an easting does not rise above the one before.
    EXPECT_EQ(outOfOrder, 0);
    // On the equator 1e-5 degrees are a * pi / 180 * 1e-5 metres.
    EXPECT_NEAR(lines[kLong - 1].split(',')[0].toDouble(),
                (kLong - 1) * 6378137.0 * M_PI / 180 * 1e-3, 0.006);
}

TEST_F(EngineTest, TrackWrittenElsewhereStaysOutOfTheGridsTrack)
{
    Meshwright engine(1);
    configure(engine, kMercator, 100, 512);
    const QString defaultTrack = m_gridFolder + "/survey7_track.csv";
    const QString elsewhere = m_work.path() + "/elsewhere.csv";

    engine.grid(rawFile("a.zendel", positionDatagram(1.0, 2.0) + positionDatagram(-1.0, -2.0)));
    EXPECT_EQ(engine.writeShipstrack(true, QString()), 2);
    const QByteArray firstTrack = readAll(stagingFolder() + "/survey7_track.csv");
    engine.grid(rawFile("b.zendel", positionDatagram(0.5, 0.5)));
    // Written to that path alone, one line for b's position.
    EXPECT_EQ(engine.writeShipstrack(false, elsewhere), 1);
    EXPECT_EQ(readAll(elsewhere).count('\n'), 1);
    // Left out of the grid's track, whatever the engine keeps for it.
    engine.grid(rawFile("c.zendel", positionDatagram(0.25, 0.25)));
    engine.finishGridding();
    // The grid's track holds only a.zendel's two positions: b's went elsewhere and c's were never
    // written.
    EXPECT_EQ(readAll(defaultTrack), firstTrack);
    // The file gridded last still has its track.
    EXPECT_EQ(engine.writeShipstrack(false, elsewhere), 1);
    EXPECT_EQ(readAll(elsewhere).count('\n'), 1);
    // The text differs from the start of the grid's track because c's position is not a's.
    EXPECT_NE(readAll(elsewhere), firstTrack.left(readAll(elsewhere).size()));
}

TEST_F(EngineTest, GridWithoutATrackLeavesNoTrackFile)
{
    Meshwright engine(1);
    configure(engine, kMercator, 100, 512);
    engine.grid(rawFile("a.zendel", positionDatagram(1.0, 2.0)));
    // writeShipstrack is never called, so finishing leaves neither a track file nor the staging
    // folder.
    engine.finishGridding();
    EXPECT_FALSE(QFile::exists(m_gridFolder + "/survey7_track.csv"));
    EXPECT_FALSE(QFileInfo::exists(stagingFolder()));
}

TEST_F(EngineTest, TrackThatTheGridsTrackCannotHoldGoesElsewhere)
{
    Meshwright engine(1);
    configure(engine, kMercator, 100, 512);
    // A link at the staged track's name to /dev/full, where every write fails.
    ASSERT_TRUE(QFile::link("/dev/full", stagingFolder() + "/survey7_track.csv"));
    std::string points;
    for (int i = 0; i < 3000; ++i)
        points += positionDatagram(0.0, i * 1e-5);
    engine.grid(rawFile("a.zendel", points));
    // grid() does not write the track, so gridding records no failure.
    EXPECT_TRUE(engine.runFailures().isEmpty());
    const QString elsewhere = m_work.path() + "/elsewhere.csv";
    EXPECT_EQ(engine.writeShipstrack(false, elsewhere), 3000);
    const QList<QByteArray> lines = readAll(elsewhere).split('\n');
    ASSERT_EQ(lines.size(), 3001);
    // Latitude 0 and longitude 0 project to the origin.
    EXPECT_EQ(lines[0], "0.00,0.00");
    {
        StreamCapture errors(std::cerr);
        // The append to the grid's track is the write that fails, and it returns -1.
        EXPECT_EQ(engine.writeShipstrack(true, QString()), -1);
    }
}

// A GDAL spatial reference, destroyed with the handle.
class Srs
{
public:
    // Takes ownership of the handle, which may be null.
    explicit Srs(OGRSpatialReferenceH srs = nullptr) : m_srs(srs) {}
    ~Srs()
    {
        if (m_srs != nullptr)
            OSRDestroySpatialReference(m_srs);
    }
    // Not copyable, so each handle is destroyed exactly once.
    Srs(const Srs&) = delete;
    Srs& operator=(const Srs&) = delete;

    OGRSpatialReferenceH get() const { return m_srs; }

private:
    OGRSpatialReferenceH m_srs;
};

// The CRS that GDAL reads from a GeoTIFF file; null when it reads none.
OGRSpatialReferenceH crsOfFile(const QString& path)
{
    Raster ignored = readRaster(path); // registers GDAL's drivers
    (void)ignored;
    GDALDatasetH dataset = GDALOpen(QFile::encodeName(path).constData(), GA_ReadOnly);
    if (dataset == nullptr)
        return nullptr;
    OGRSpatialReferenceH srs = GDALGetSpatialRef(dataset);
    // The reference belongs to the dataset that is closed next, so a clone is returned. The caller
    // owns it and wraps it in Srs.
    OGRSpatialReferenceH copy = srs != nullptr ? OSRClone(srs) : nullptr;
    GDALClose(dataset);
    return copy;
}

// The CRS that GDAL builds from a set-up's target definition. "+approx" only
// has PROJ compute the same projection by a shorter series, a choice that no
// GeoTIFF key holds, so it is left out.
OGRSpatialReferenceH crsOfDefinition(std::string definition)
{
    const std::string approx = " +approx";
    // Only the first " +approx" is erased.
    if (const std::size_t at = definition.find(approx); at != std::string::npos)
        definition.erase(at, approx.size());
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    // On failure the new handle is destroyed and null is returned.
    if (OSRImportFromProj4(srs, definition.c_str()) != OGRERR_NONE) {
        OSRDestroySpatialReference(srs);
        return nullptr;
    }
    return srs;
}

// Where a position falls by a CRS that GDAL read: easting and northing.
std::pair<double, double> throughCrs(OGRSpatialReferenceH crs, const LonLat& position)
{
    // The geographic CRS of crs's own datum, so that the transformation does not shift datums.
    const Srs geographic(OSRCloneGeogCS(crs));
    OSRSetAxisMappingStrategy(geographic.get(), OAMS_TRADITIONAL_GIS_ORDER);
    // Traditional GIS order means longitude then latitude, easting then northing. This also
    // changes the caller's crs handle.
    OSRSetAxisMappingStrategy(crs, OAMS_TRADITIONAL_GIS_ORDER);
    OGRCoordinateTransformationH transformation =
        OCTNewCoordinateTransformation(geographic.get(), crs);
    double x = position.lon;
    double y = position.lat;
    const bool done = transformation != nullptr && OCTTransform(transformation, 1, &x, &y, nullptr);
    if (transformation != nullptr)
        OCTDestroyCoordinateTransformation(transformation);
    if (!done)
        return {std::nan(""), std::nan("")};
    return {x, y};
}

TEST_F(EngineTest, TilesCarryTheSetupsCrsAsGdalReadsIt)
{
    struct Case
    {
        const char* label;
        const char* target;
        LonLat position;
    };
    const Case cases[] = {
        // The set-ups as the program writes them.
        {"UTM 1 north", "+proj=utm +zone=1 +north +approx +units=cm +ellps=WGS84", {-177.4, 10.2}},
        {"UTM 32 north", "+proj=utm +zone=32 +north +approx +units=cm +ellps=WGS84", {9.6, 56.1}},
        {"UTM 33 south", "+proj=utm +zone=33 +south +approx +units=cm +ellps=WGS84", {15.3, -30.2}},
        {"UTM 60 south",
         "+proj=utm +zone=60 +south +approx +units=cm +ellps=WGS84",
         {177.2, -40.3}},
        {"Mercator", kMercator, {5.2, 58.9}},
        // Set-ups written by hand, some close to the program's own.
        {"Lambert conformal conic",
         "+proj=lcc +lat_1=57 +lat_2=61 +lat_0=59 +lon_0=5 +units=cm +ellps=WGS84",
         {5.2, 58.9}},
        {"Mercator with a latitude of true scale",
         "+proj=merc +lat_ts=40 +units=cm +ellps=WGS84",
         {5.2, 58.9}},
        {"UTM 32 north in metres",
         "+proj=utm +zone=32 +north +approx +units=m +ellps=WGS84",
         {9.6, 56.1}},
        {"UTM 32 north on another ellipsoid",
         "+proj=utm +zone=32 +north +approx +units=cm +ellps=intl",
         {9.6, 56.1}},
        {"UTM 32 north on the WGS 84 datum", kUtm32North, {9.6, 56.1}},
    };
    const int cellSize = 100;
    const long long n = 128;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QDir(m_gridFolder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(m_gridFolder));
        const Reference reference(c.target);
        ASSERT_TRUE(reference.valid());
        Meshwright engine(1);
        configure(engine, c.target, cellSize, int(n));

        // Three positions at the centre of the cell of the case's position,
        // one in the cell two east of it.
        const auto [easting, northing] = reference.forward(c.position);
        // floor() puts a negative easting or northing into the cell west or south of zero, as the
        // grid does.
        const long long column = (long long)std::floor(easting / cellSize);
        const long long row = (long long)std::floor(northing / cellSize);
        struct Placed
        {
            LonLat position;
            long long column;
            std::uint32_t count;
        };
        std::vector<Placed> placed;
        std::string bytes;
        // Three positions at the cell's centre and one two cells east; tileOf() finds that
        // position's tile even if it crosses a border.
        for (const auto& [dx, times] : {std::pair{0, 3u}, std::pair{2, 1u}}) {
            const LonLat position = reference.inverse((double(column + dx) + 0.5) * cellSize,
                                                      (double(row) + 0.5) * cellSize);
            for (unsigned i = 0; i < times; ++i)
                bytes += positionDatagram(position.lat, position.lon);
            placed.push_back({position, column + dx, times});
        }
        StreamCapture errors(std::cerr);
        engine.grid(rawFile("a.zendel", bytes));
        engine.writeShipstrack(true, QString());
        engine.finishGridding();
        EXPECT_EQ(errors.text(), "");
        EXPECT_EQ(engine.runFailures(), QStringList());

        for (const Placed& p : placed) {
            const auto tileOf = [](long long cell) {
                // Floor division: cell -1 gives tile -1, cell -128 gives -1, and cell -129 gives
                // -2.
                return cell >= 0 ? cell / n : -((-cell - 1) / n) - 1;
            };
            const QString tile = QStringLiteral("%1/survey7_%2_%3.tif")
                                     .arg(m_gridFolder)
                                     .arg(tileOf(p.column))
                                     .arg(tileOf(row));
            SCOPED_TRACE(tile.toStdString());
            const Srs fromTile(crsOfFile(tile));
            ASSERT_NE(fromTile.get(), nullptr);
            const Srs fromSetup(crsOfDefinition(c.target));
            ASSERT_NE(fromSetup.get(), nullptr);
            char* tileWkt = nullptr;
            OSRExportToWkt(fromTile.get(), &tileWkt);
            // OSRIsSame compares the two CRSs themselves, not their text.
            EXPECT_TRUE(OSRIsSame(fromTile.get(), fromSetup.get())) << tileWkt;
            CPLFree(tileWkt);

            // The position lands in its counted cell through the CRS read
            // back and the tile's placement.
            const Raster raster = readRaster(tile);
            ASSERT_FALSE(raster.cells.empty());
            const auto [x, y] = throughCrs(fromTile.get(), p.position);
            // The geotransform maps the projected point to a cell; transform[5] is negative, so
            // rows count from the north.
            const double cellColumn = std::floor((x - raster.transform[0]) / raster.transform[1]);
            const double cellRow = std::floor((y - raster.transform[3]) / raster.transform[5]);
            ASSERT_TRUE(cellColumn >= 0 && cellColumn < raster.width) << x;
            ASSERT_TRUE(cellRow >= 0 && cellRow < raster.height) << y;
            EXPECT_EQ(raster.at(int(cellColumn), int(cellRow)), p.count);
        }
    }
}

TEST_F(EngineTest, TilesCarryTheCrsThatTheProjectionHasWhenTheGridIsFinished)
{
    Meshwright engine(1);
    configure(engine, kMercator, 100, 512);
    engine.grid(rawFile("a.zendel", positionDatagram(56.0, 9.0)));
    // The set-up changes after the files: the tiles take the CRS it has now.
    loadProjection(kUtm32North);
    // The projection was reloaded with UTM 32 north after gridding. The engine holds the same
    // instance, so the tiles made now take that CRS.
    engine.finishGridding();
    const QStringList tiles = filesIn(m_gridFolder, "*.tif");
    // One position gives one tile.
    ASSERT_EQ(tiles.size(), 1);
    const std::string wkt = readRaster(m_gridFolder + "/" + tiles[0]).wkt;
    const Reference fromTile(wkt);
    const Reference utm(kUtm32North);
    ASSERT_TRUE(fromTile.valid()) << wkt;
    const LonLat position{9.0, 56.0};
    EXPECT_NEAR(fromTile.forward(position).first, utm.forward(position).first, 0.01) << wkt;
    EXPECT_NEAR(fromTile.forward(position).second, utm.forward(position).second, 0.01) << wkt;
}

TEST_F(EngineTest, BrokenFilesWarnAndAddNothing)
{
    const std::string good = positionDatagram(0.001, 0.001);
    // Twenty positions at latitude 0.0005, with longitudes from 0.115 to 2.3 degrees, about 12.8
    // km apart. Each falls in a tile of its own and none falls in tile (0, 0).
    std::string spread;
    for (int tile = 1; tile <= 20; ++tile)
        spread += positionDatagram(0.0005, tile * 0.115);
    // More positions than the engine holds in memory, so that part of the
    // broken file's counts, the good file's tile's among them, have left
    // memory before the fault shows.
    std::string beyondMemory;
    // 2^21 + 1000 = 2,098,152 copies of the good position.
    constexpr int kBeyondMemory = (1 << 21) + 1000;
    for (int i = 0; i < kBeyondMemory; ++i)
        beyondMemory += good;
    beyondMemory += spread;
    struct Case
    {
        const char* label;
        bool exists;
        std::string bytes;
        const char* reason;
    };
    const Case cases[] = {
        {"missing file", false, "", "cannot open"},
        {"three bytes after the last datagram", true, spread + std::string(3, '\x01'), "truncated"},
        {"datagram running past the end", true, spread + datagramHead(100, 60), "truncated"},
        {"length field of 2", true, spread + datagram(2), "truncated"},
        // Lengths beyond the longest datagram that is read, running past the
        // end: the positions after them would be lost without a word.
        {"length field of 0xFFFFFFFF", true,
         datagramHead(0xFFFFFFFFu, 64) + spread + positionDatagram(0.0005, 0.5), "truncated"},
        {"long datagram cut short", true, spread + datagramHead(1u << 20, 5000) + spread,
         "truncated"},
        {"positions beyond memory, then a datagram running past the end", true,
         beyondMemory + datagramHead(100, 60), "truncated"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QDir(m_gridFolder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(m_gridFolder));
        Meshwright engine(1);
        configure(engine, kMercator, 100, 128);
        // The good file comes first, so its counts in tile (0, 0) must survive the broken file.
        engine.grid(rawFile("good.zendel", good));

        const QString broken =
            c.exists ? rawFile("broken.zendel", c.bytes) : m_work.path() + "/missing.zendel";
        std::string warning;
        {
            StreamCapture errors(std::cerr);
            engine.grid(broken);
            warning = errors.text();
        }
        // The warning names both the file and the reason.
        EXPECT_NE(warning.find(broken.toStdString()), std::string::npos) << warning;
        EXPECT_NE(warning.find(c.reason), std::string::npos) << warning;

        // The broken file leaves no position for the track, so the count is 0.
        EXPECT_EQ(engine.writeShipstrack(false, m_work.path() + "/track.csv"), 0);
        // Only the good file's tile has a file, and none of the broken file's tiles do.
        EXPECT_EQ(filesBelow(stagingFolder(), "*.pgdp*"), QStringList({"survey7_0_0.pgdp"}));
        // A good file after the broken one adds its own position and nothing
        // that the broken one left behind.
        engine.grid(rawFile("after.zendel", good));
        // after.zendel gives one position.
        EXPECT_EQ(engine.writeShipstrack(false, m_work.path() + "/track.csv"), 1);
        // The good files' one position each, 0.001 degrees east and north of
        // the origin, is all that the counts hold.
        const Pgdp counts = readPgdp(staged("survey7_0_0.pgdp"));
        long long total = 0;
        for (const std::uint32_t value : counts.counts)
            total += value;
        // One count from good.zendel and one from after.zendel make 2.
        EXPECT_EQ(total, 2);
        // A file that was not read whole leaves the grid incomplete.
        {
            StreamCapture errors(std::cerr);
            engine.finishGridding();
        }
        const QStringList failures = engine.runFailures();
        // Two failures: one naming the broken file, then the notice that the grid is incomplete.
        ASSERT_EQ(failures.size(), 2);
        EXPECT_TRUE(failures[0].contains(broken)) << failures[0].toStdString();
        EXPECT_TRUE(failures[1].contains("the grid is incomplete")) << failures[1].toStdString();
        EXPECT_EQ(filesIn(m_gridFolder, "*.tif") + filesIn(m_gridFolder, "*.vrt"), QStringList());
        // Process keeps only the lock, and the staging folder is removed.
        EXPECT_EQ(
            QDir(m_gridFolder + "/Process").entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
            QStringList({"grid.lock"}));
    }
}

TEST_F(EngineTest, NewGridInTheSameFolderReplacesTheEarlierFiles)
{
    // The second grid's files take the place of the first's, and nothing of
    // the replacing is left behind.
    const Reference reference(kMercator);
    ASSERT_TRUE(reference.valid());
    const LonLat firstCell = reference.inverse(50, 50);      // cell 0 0
    const LonLat lastCell = reference.inverse(12750, 12750); // cell 127 127
    const LonLat rowEnd = reference.inverse(12750, 50);      // cell 127 0
    auto points = [](const LonLat& at, int times) {
        std::string bytes;
        for (int i = 0; i < times; ++i)
            bytes += positionDatagram(at.lat, at.lon);
        return bytes;
    };
    gridEarlierSurvey(points(firstCell, 4) + points(lastCell, 1));
    // Other names of the first grid's files, as a copy made by hard links
    // would have them, keep what they held.
    const QStringList outputs = {"survey7_0_0.tif", "survey7.vrt", "survey7_track.csv",
                                 "Process/survey7_0_0.pgdp"};
    std::vector<QByteArray> earlier;
    for (const QString& output : outputs) {
        const QString linked = m_work.path() + "/kept_" + QFileInfo(output).fileName();
        // A hard link is a second name for the same inode. If a file were rewritten in place, its
        // linked copy would change with it.
        ASSERT_EQ(link(QFile::encodeName(m_gridFolder + "/" + output).constData(),
                       QFile::encodeName(linked).constData()),
                  0)
            << output.toStdString();
        earlier.push_back(readAll(linked));
        EXPECT_FALSE(earlier.back().isEmpty()) << output.toStdString();
    }
    Meshwright engine(1);
    configure(engine, kMercator, 100, 128);
    engine.grid(rawFile("b.zendel", points(firstCell, 1) + points(rowEnd, 12)));
    engine.grid(rawFile("c.zendel", points(lastCell, 2)));
    engine.finishGridding();

    // b gives cell (0, 0) a count of 1 and cell (127, 0) a count of 12, and c gives cell (127,
    // 127) a count of 2. The earlier grid's 4 and 1 are gone.
    expectTiles(m_gridFolder, "survey7", 100, 128,
                {{{0, 0}, {{{0, 0}, 1}, {{127, 0}, 12}, {{127, 127}, 2}}}});
    EXPECT_EQ(filesIn(m_gridFolder, "*.tmp"), QStringList());
    for (int i = 0; i < outputs.size(); ++i) {
        SCOPED_TRACE(outputs[i].toStdString());
        // The linked copies keep the earlier contents, so each new file is a new inode.
        EXPECT_EQ(readAll(m_work.path() + "/kept_" + QFileInfo(outputs[i]).fileName()), earlier[i]);
    }
}

TEST_F(EngineTest, InvalidProjectionWarnsAndGridsNothing)
{
    Meshwright engine(1);
    CProjection* projection = loadProjection("+proj=nonesuch +units=cm");
    // An unknown projection name leaves m_valid false, yet the grid parameters are still accepted.
    ASSERT_FALSE(projection->m_valid);
    engine.setProjection(projection);
    ASSERT_TRUE(engine.setGridParameters(100, 128, true, "survey7", 0, m_gridFolder, QString(),
                                         QString(), 0));
    const QString path = rawFile("a.zendel", positionDatagram(1.0, 1.0));
    std::string warning;
    {
        StreamCapture errors(std::cerr);
        engine.grid(path);
        warning = errors.text();
    }
    EXPECT_NE(warning.find(path.toStdString()), std::string::npos) << warning;
    EXPECT_NE(warning.find("projection"), std::string::npos) << warning;
    engine.finishGridding();
    // No tile is made.
    EXPECT_EQ(filesIn(m_gridFolder, "*.tif"), QStringList());
}

TEST_F(EngineTest, PositionsThatAreNoPlaceOnTheGlobeAreLeftOut)
{
    // Mercator would take longitude 500 as 140 and grid it.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Meshwright engine(1);
    configure(engine, kMercator, 100, 128);
    std::string warning;
    {
        StreamCapture errors(std::cerr);
        // Longitude 500, a NaN latitude and latitude 95 are the three positions left out. The last
        // position falls in cell (111, 110).
        engine.grid(
            rawFile("a.zendel", positionDatagram(0.001, 500) + positionDatagram(nan, 0.001) +
                                    positionDatagram(95, 0.001) + positionDatagram(0.001, 0.001)));
        warning = errors.text();
    }
    EXPECT_NE(warning.find("3 usable positions could not be projected"), std::string::npos)
        << warning;
    // Only the one projected position reaches the track.
    EXPECT_EQ(engine.writeShipstrack(true, QString()), 1);
    engine.finishGridding();
    // Leaving out positions is a warning, not a failure.
    EXPECT_TRUE(engine.runFailures().isEmpty());
    EXPECT_EQ(filesIn(m_gridFolder, "*.tif"), QStringList({"survey7_0_0.tif"}));
    const Raster grid = readRaster(m_gridFolder + "/survey7_0_0.tif");
    long long total = 0;
    for (const std::uint32_t value : grid.cells)
        total += value;
    EXPECT_EQ(total, 1);
}

TEST_F(EngineTest, RawFilesWithoutAUsablePositionKeepTheEarlierGrid)
{
    // A plain datagram, a position without the usable bit, and a position built with a different
    // last argument, none of which yields a position for the track.
    const std::string unusable =
        datagram(100) + positionDatagram(1.0, 1.0, 0x00) + positionDatagram(1.0, 1.0, 0x01, 24);
    struct Case
    {
        const char* label;
        bool earlierGrid;
        std::vector<std::string> files;
    };
    const Case cases[] = {
        {"only an empty file, over an earlier grid", true, {""}},
        {"positions that are not usable and an empty file", true, {unusable, ""}},
        {"nothing usable, and no earlier grid", false, {unusable}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QDir(m_gridFolder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(m_gridFolder));
        if (c.earlierGrid)
            gridEarlierSurvey(positionDatagram(0.001, 0.001));
        const FolderSnapshot earlier = snapshot(m_gridFolder);

        Meshwright engine(1);
        configure(engine, kMercator, 100, 128);
        int n = 0;
        for (const std::string& bytes : c.files) {
            engine.grid(rawFile(QStringLiteral("f%1.zendel").arg(n++), bytes));
            // Each file gives the track 0 positions.
            EXPECT_EQ(engine.writeShipstrack(true, QString()), 0);
        }
        {
            StreamCapture errors(std::cerr);
            engine.finishGridding();
        }
        const QStringList failures = engine.runFailures();
        // Both cases give the same two failures, even when there is no earlier grid to keep.
        ASSERT_EQ(failures.size(), 2) << failures.join('\n').toStdString();
        EXPECT_TRUE(failures[0].endsWith(": no usable position in the raw files"))
            << failures[0].toStdString();
        EXPECT_TRUE(failures[1].contains("an earlier grid of the same name is kept"));
        // The earlier grid whole, its track too, and no staging folder.
        if (c.earlierGrid) {
            EXPECT_EQ(differences(earlier, snapshot(m_gridFolder)), "");
        }
        // Process holds the lock and, where there is an earlier grid, that grid's intermediate
        // file, but no staging folder.
        EXPECT_EQ(
            QDir(m_gridFolder + "/Process").entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
            c.earlierGrid ? QStringList({"grid.lock", "survey7_0_0.pgdp"})
                          : QStringList({"grid.lock"}));
        EXPECT_EQ(filesIn(m_gridFolder, "*.tif").size(), c.earlierGrid ? 1 : 0);
    }
}

TEST_F(EngineTest, LongDatagramThatEndsWithTheFileIsWhole)
{
    // A datagram too long to be read that ends exactly where the file does
    // is passed over, and the file counts.
    Meshwright engine(1);
    configure(engine, kMercator, 100, 128);
    // A datagram with a 1 MiB length that ends exactly at the end of the file.
    const std::string longDatagram = datagram(1u << 20);
    engine.grid(rawFile("a.zendel", positionDatagram(0.001, 0.001) + longDatagram));
    engine.finishGridding();
    EXPECT_EQ(engine.runFailures(), QStringList());
    // 0.001 degrees of longitude is about 111.3 m, which gives column 111, and 0.001 degrees of
    // latitude is about 110.6 m of northing, which gives row 110.
    expectTiles(m_gridFolder, "survey7", 100, 128, {{{0, 0}, {{{111, 110}, 1}}}});
}

TEST_F(EngineTest, SecondImportIntoAGridFolderInUseIsRefused)
{
    Meshwright first(1);
    configure(first, kMercator, 100, 128);
    Meshwright second(1);
    // second only gets a projection; it must be refused before any other set-up.
    second.setProjection(CProjection::getInstance());
    std::string warning;
    {
        StreamCapture errors(std::cerr);
        // Another survey name in the same folder is refused as well: both
        // would write into one "Process" folder.
        EXPECT_FALSE(second.setGridParameters(100, 128, true, "other", 0, m_gridFolder, QString(),
                                              QString(), 0));
        warning = errors.text();
    }
    // The refusal begins with "Meshwright: ", the folder and the reason, followed by a newline.
    const std::string refusal = "Meshwright: " + m_gridFolder.toStdString() +
                                ": the grid folder is in use by another import\n";
    EXPECT_EQ(warning.substr(0, refusal.size()), refusal);

    // The first import runs on untouched, and once it has finished the
    // folder is free again.
    first.grid(rawFile("a.zendel", positionDatagram(0.001, 0.001)));
    first.writeShipstrack(true, QString());
    // first still holds the lock after gridding.
    EXPECT_FALSE(second.setGridParameters(100, 128, true, "survey7", 0, m_gridFolder, QString(),
                                          QString(), 0));
    first.finishGridding();
    expectTiles(m_gridFolder, "survey7", 100, 128, {{{0, 0}, {{{111, 110}, 1}}}});
    // Finishing frees the folder although first still exists.
    EXPECT_TRUE(second.setGridParameters(100, 128, true, "survey7", 0, m_gridFolder, QString(),
                                         QString(), 0));
    // A destroyed engine frees the folder too.
    Meshwright third(1);
    {
        StreamCapture errors(std::cerr);
        // second now holds the lock.
        EXPECT_FALSE(third.setGridParameters(100, 128, true, "survey7", 0, m_gridFolder, QString(),
                                             QString(), 0));
    }
}

TEST_F(EngineTest, GridFolderInUseByAnotherProcessIsRefused)
{
    // The lock holds across processes: a child takes it and waits.
    ASSERT_TRUE(QDir().mkpath(m_gridFolder + "/Process"));
    int ready[2];
    int release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const std::string lockPath = (m_gridFolder + "/Process/grid.lock").toStdString();
        // The child takes an exclusive flock on the folder's lock file and reports 'y' or 'n'
        // through ready.
        const int fd = open(lockPath.c_str(), O_RDWR | O_CREAT, 0666);
        const char done = flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
        (void)!write(ready[1], &done, 1);
        char ignored;
        (void)!read(release[0], &ignored, 1);
        _exit(0);
    }
    char done = 0;
    ASSERT_EQ(read(ready[0], &done, 1), 1);
    ASSERT_EQ(done, 'y');
    Meshwright engine(1);
    {
        StreamCapture errors(std::cerr);
        EXPECT_FALSE(engine.setGridParameters(100, 128, true, "survey7", 0, m_gridFolder, QString(),
                                              QString(), 0));
        EXPECT_NE(errors.text().find("in use by another import"), std::string::npos);
    }
    (void)!write(release[1], "x", 1);
    int status = 0;
    // Waiting for the child makes sure that its lock is gone before the retry.
    waitpid(child, &status, 0);
    EXPECT_TRUE(engine.setGridParameters(100, 128, true, "survey7", 0, m_gridFolder, QString(),
                                         QString(), 0));
    // Closes all four ends, including the child's ends, which the parent never closed.
    for (int fd : {ready[0], ready[1], release[0], release[1]})
        close(fd);
}

TEST_F(EngineTest, NewGridReplacesTheEarlierOneOnlyWhenComplete)
{
    const Reference reference(kMercator);
    ASSERT_TRUE(reference.valid());
    auto at = [&reference](double easting, double northing) {
        return positionAt(reference, easting, northing);
    };
    const QString trackPath = m_gridFolder + "/survey7_track.csv";
    // An earlier grid of two tiles, another survey's grid and a file of the
    // user's in the same folder.
    gridEarlierSurvey(at(50, 50) + at(12850, 50));
    {
        Meshwright engine(1);
        // "survey7_1" is a survey name whose files begin with "survey7_", so they look like
        // survey7's.
        configure(engine, kMercator, 100, 128, "survey7_1");
        engine.grid(rawFile("o.zendel", at(50, 50)));
        engine.finishGridding();
    }
    // The user's own file, whose name only looks like the grid's.
    writeFile((m_gridFolder + "/survey7_notes.tmp").toStdString(), "mine\n");
    const QByteArray earlierTrack = readAll(trackPath);
    ASSERT_EQ(earlierTrack.count('\n'), 2);

    // A run that stops before it finishes leaves the earlier grid as it was.
    {
        // This engine is destroyed without finishing, as a run that stops does.
        Meshwright engine(1);
        configure(engine, kMercator, 100, 128);
        engine.grid(rawFile("b.zendel", at(50, 12750)));
        engine.writeShipstrack(true, QString());
    }
    EXPECT_EQ(readAll(trackPath), earlierTrack);
    EXPECT_EQ(filesIn(m_gridFolder, "survey7_?_?.tif"),
              QStringList({"survey7_0_0.tif", "survey7_1_0.tif"}));
    // Raster row 127 is the southmost row, so column 0, row 127 holds cell (0, 0) of the earlier
    // grid.
    EXPECT_EQ(readRaster(m_gridFolder + "/survey7_0_0.tif").at(0, 127), 1u);

    // A complete new grid in another cell size takes its place as a whole.
    Meshwright engine(1);
    // Cells of 200 cm.
    configure(engine, kMercator, 200, 128);
    // at(100, 100) falls in cell (0, 0) of tile (0, 0). at(-100, 100) falls in cell -1, which is
    // column 127 of tile -1.
    engine.grid(rawFile("c.zendel", at(100, 100) + at(-100, 100)));
    engine.writeShipstrack(true, QString());
    engine.finishGridding();
    EXPECT_EQ(engine.runFailures(), QStringList());
    expectTiles(m_gridFolder, "survey7", 200, 128,
                {{{0, 0}, {{{0, 0}, 1}}}, {{-1, 0}, {{{127, 0}, 1}}}});
    // Two lines, one for each position of c.
    EXPECT_EQ(readAll(trackPath).count('\n'), 2);
    EXPECT_NE(readAll(trackPath), earlierTrack);
    // What is not this grid's stays.
    EXPECT_TRUE(QFile::exists(m_gridFolder + "/survey7_notes.tmp"));
    // The "survey7_1" grid stays although its names start like survey7's.
    EXPECT_TRUE(QFile::exists(m_gridFolder + "/survey7_1_0_0.tif"));
    EXPECT_TRUE(QFile::exists(m_gridFolder + "/survey7_1.vrt"));
    EXPECT_TRUE(QFile::exists(m_gridFolder + "/Process/survey7_1_0_0.pgdp"));
}

TEST_F(EngineTest, AStoppedRunsStagingFolderGoesWithoutFollowingALinkInIt)
{
    stoppedRunOf("other", "o.zendel", positionDatagram(0.001, 0.001));
    // Links to a folder of the user's, at the staging folder's top and
    // where a shard folder would be, and one inside a shard folder.
    const QString kept = m_work.path() + "/kept";
    ASSERT_TRUE(QDir().mkpath(kept));
    writeFile((kept + "/notes.txt").toStdString(), "mine");
    // The shard folder that holds other's intermediate file, below the staging folder's top.
    const QString shard = QFileInfo(staged("other_0_0.pgdp", "other")).path();
    ASSERT_NE(shard, stagingFolder("other"));
    // Links at the staging folder's top, under a shard folder's name, and inside a shard folder.
    for (const QString& link : {stagingFolder("other") + "/linked",
                                stagingFolder("other") + "/tiles-99", shard + "/linked"})
        ASSERT_TRUE(QFile::link(kept, link)) << link.toStdString();

    Meshwright engine(1);
    configure(engine, kMercator, 100, 128);
    // Configuring survey7 removes other's staging folder, links and all.
    EXPECT_FALSE(QFileInfo::exists(stagingFolder("other")));
    // The linked folder's file is untouched.
    EXPECT_EQ(readAll(kept + "/notes.txt"), "mine");
}

TEST_F(EngineTest, WhatAStoppedRunLeftGoesWhenTheNextGridStartsAndNothingElse)
{
    const QString process = m_gridFolder + "/Process";
    // Runs of this and of another survey name stopped half-way.
    stoppedRunOf("other", "o.zendel", positionDatagram(0.001, 0.001));
    EXPECT_TRUE(QFileInfo(staged("other_0_0.pgdp", "other")).isFile());
    // The folder's lock covers every survey name in it.
    stoppedRunOf("survey7", "a.zendel", positionDatagram(0.001, 0.001));
    // Configuring survey7 removed other's staging folder.
    EXPECT_FALSE(QFileInfo::exists(stagingFolder("other")));
    EXPECT_TRUE(QFileInfo(stagingFolder() + "/survey7_track.csv").isFile());
    // While a run is staged, none of survey7's files lie at the grid folder's top.
    EXPECT_EQ(filesIn(m_gridFolder, "survey7*"), QStringList());
    // Names that only look like what the engine writes, temporaries of older
    // builds among them, and a folder that no run of the engine made.
    const QStringList kept = {"survey7_notes.tmp", "other_0_0.tif.tmp",    "survey7_x_0.tif.tmp",
                              "survey7_0_0.tif",   "survey7_0_0.tif.tmp",  "survey7_-1_3.asc.tmp",
                              "survey7.vrt.tmp",   "survey7_track.csv.tmp"};
    for (const QString& name : kept)
        writeFile((m_gridFolder + "/" + name).toStdString(), "x");
    // A name only like an intermediate file's, under Process.
    writeFile((process + "/survey7_2_-4.pgdp.pending").toStdString(), "x");
    // A folder of the staging folders' form that has no marker.
    ASSERT_TRUE(QDir().mkpath(process + "/mine.building"));
    writeFile((process + "/mine.building/notes.txt").toStdString(), "x");

    Meshwright engine(1);
    configure(engine, kMercator, 100, 128, "third");
    QStringList expected = kept;
    expected.sort();
    QStringList present = filesIn(m_gridFolder, "*");
    // The set-up file that loadProjection wrote into the grid folder.
    present.removeAll("orb_projv6.txt");
    EXPECT_EQ(present, expected);
    // The third survey's own staging folder is the only one made by the engine.
    EXPECT_EQ(
        QDir(process).entryList(QDir::NoDotAndDotDot | QDir::AllEntries, QDir::Name),
        QStringList({"grid.lock", "mine.building", "survey7_2_-4.pgdp.pending", "third.building"}));
    EXPECT_TRUE(QFileInfo(process + "/mine.building/notes.txt").isFile());
}

TEST_F(EngineTest, IncompleteGridKeepsTheEarlierOneAndLeavesNoTemporary)
{
    gridEarlierSurvey(positionDatagram(0.001, 0.001));
    const QByteArray earlierTrack = readAll(m_gridFolder + "/survey7_track.csv");
    // Centimetre cells from one side of the globe to the other: more cells
    // than the mosaic can span, so the grid cannot be completed.
    Meshwright engine(1);
    // Cells of 1 cm.
    configure(engine, kMercator, 1, 128);
    // 358 degrees of longitude on the equator is about 39.9 million m, which is nearly 4 billion
    // cells of 1 cm across.
    engine.grid(rawFile("b.zendel", positionDatagram(0.0, -179.0) + positionDatagram(0.0, 179.0)));
    engine.writeShipstrack(true, QString());
    {
        StreamCapture errors(std::cerr);
        engine.finishGridding();
    }
    const QStringList failures = engine.runFailures();
    // Two failures: the mosaic could not be written, and the earlier grid is kept.
    ASSERT_EQ(failures.size(), 2);
    EXPECT_TRUE(failures[0].contains("survey7.vrt: cannot be written"))
        << failures[0].toStdString();
    EXPECT_TRUE(failures[1].contains("earlier grid")) << failures[1].toStdString();
    EXPECT_TRUE(QFile::exists(m_gridFolder + "/survey7_0_0.tif"));
    EXPECT_EQ(readAll(m_gridFolder + "/survey7_track.csv"), earlierTrack);
    // No temporary file is left.
    EXPECT_EQ(filesIn(m_gridFolder, "*.tmp"), QStringList());
}

TEST_F(EngineTest, LargeFilesOnAllCoresCountLikeAnIndependentCount)
{
    // Files large enough to be read on several threads, with tracks that
    // wander over the tile borders around the origin, west and south of it
    // too; a file cut short in the middle adds nothing.
    const Reference reference(kMercator);
    ASSERT_TRUE(reference.valid());
    constexpr int kCellSize = 100;
    constexpr int kNoCells = 128;
    std::uint64_t seed = 12345;
    // A 64-bit linear congruential step; the top 53 bits divided by 2^53 give a double in [0, 1).
    // The fixed seed makes every run draw the same walk.
    auto random = [&seed] {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return double(seed >> 11) / double(1ULL << 53);
    };
    ExpectedCounts expected;
    auto survey = [&](int positions, bool count, std::vector<LonLat>* taken) {
        std::string bytes;
        // The walk starts within 10 m of the origin and moves up to 2 m each way per step, clamped
        // to 300 m. It therefore crosses the tile borders at 128 m and -128 m on every side.
        double easting = -1000 + 2000 * random();
        double northing = -1000 + 2000 * random();
        for (int i = 0; i < positions; ++i) {
            easting = std::clamp(easting + 400 * (random() - 0.5), -30000.0, 30000.0);
            northing = std::clamp(northing + 400 * (random() - 0.5), -30000.0, 30000.0);
            const LonLat at = reference.inverse(easting, northing);
            bytes += positionDatagram(at.lat, at.lon);
            // Every third position is followed by a 40-byte depth datagram.
            if (i % 3 == 0)
                bytes += datagram(40, "DPTH");
            if (!count)
                continue;
            const auto [x, y] = reference.forward(at);
            const long long cellX = (long long)std::floor(x / kCellSize);
            const long long cellY = (long long)std::floor(y / kCellSize);
            // Floor division puts negative cells into negative tiles.
            const long long tileX = (long long)std::floor(double(cellX) / kNoCells);
            const long long tileY = (long long)std::floor(double(cellY) / kNoCells);
            ++expected[{tileX, tileY}][{cellX - tileX * kNoCells, cellY - tileY * kNoCells}];
            if (taken != nullptr)
                taken->push_back(at);
        }
        return bytes;
    };
    Meshwright engine(1);
    configure(engine, kMercator, kCellSize, kNoCells);
    std::vector<LonLat> taken;
    // Only a's positions go into taken, for the track check.
    engine.grid(rawFile("a.zendel", survey(180000, true, &taken)));
    EXPECT_EQ(engine.writeShipstrack(false, m_work.path() + "/a.csv"), int(taken.size()));
    // b's bytes are never counted; a datagram head lies between two walks.
    const std::string cutShort = survey(100000, false, nullptr) + datagramHead(5000, 100);
    engine.grid(rawFile("b.zendel", cutShort + survey(100000, false, nullptr)));
    const QString c = rawFile("c.zendel", survey(170000, true, nullptr));
    engine.grid(c);
    const QString d = rawFile("d.zendel", survey(20, true, nullptr));
    engine.grid(d);
    // At this point b's is the only failure.
    ASSERT_EQ(engine.runFailures().size(), 1);
    EXPECT_TRUE(engine.runFailures()[0].contains("b.zendel"));
    // The walks reached at least four tiles.
    ASSERT_GE(expected.size(), 4u);
    // The counts so far hold the whole files and nothing of the cut one.
    QStringList expectedIntermediates;
    for (const auto& [tile, cells] : expected) {
        const QString stem = QStringLiteral("survey7_%1_%2").arg(tile.first).arg(tile.second);
        SCOPED_TRACE(stem.toStdString());
        expectedIntermediates << stem + ".pgdp";
        // The staged counts are compared cell by cell before finishing.
        const Pgdp counts = readPgdp(staged(stem + ".pgdp"));
        int wrongCells = 0;
        for (int cell = 0; cell < kNoCells * kNoCells; ++cell) {
            const auto found = cells.find({cell % kNoCells, cell / kNoCells});
            const long long count = found == cells.end() ? 0 : found->second;
            wrongCells += counts.counts.at(std::size_t(cell)) != count;
        }
        EXPECT_EQ(wrongCells, 0);
    }
    expectedIntermediates.sort();
    EXPECT_EQ(filesBelow(stagingFolder(), "*.pgdp"), expectedIntermediates);
    {
        StreamCapture errors(std::cerr);
        engine.finishGridding();
    }
    // b's failure leaves the run incomplete, so no tile is made.
    EXPECT_EQ(filesIn(m_gridFolder, "*.tif"), QStringList());

    // The whole files alone make a complete grid.
    Meshwright again(1);
    // A new run with a, c and d alone.
    configure(again, kMercator, kCellSize, kNoCells);
    for (const QString& path : {m_work.path() + "/a.zendel", c, d})
        again.grid(path);
    again.finishGridding();
    EXPECT_EQ(again.runFailures(), QStringList());
    expectTiles(m_gridFolder, "survey7", kCellSize, kNoCells, expected);

    // The track keeps the file's order though its batches were projected
    // on several threads.
    const QList<QByteArray> lines = readAll(m_work.path() + "/a.csv").split('\n');
    ASSERT_EQ(lines.size(), int(taken.size()) + 1);
    int misplaced = 0;
    // Every 997th line is checked.
    for (std::size_t i = 0; i < taken.size(); i += 997) {
        const auto [x, y] = reference.forward(taken[i]);
        misplaced += std::abs(lines[int(i)].split(',')[0].toDouble() - x) > 0.0051 ||
                     std::abs(lines[int(i)].split(',')[1].toDouble() - y) > 0.0051;
    }
    EXPECT_EQ(misplaced, 0);
}

TEST_F(EngineTest, CountsOfAFileThatOutgrowMemoryCountLikeTheOthers)
{
    // More distinct cells in one file than the engine holds in memory
    // (2^19 cell counts) send its counts to a scratch file, from which each
    // tile's are read back when they are appended; some cells get a second
    // position, far from the first in the file.
    const Reference reference(kMercator);
    ASSERT_TRUE(reference.valid());
    constexpr int kCellSize = 100;
    constexpr int kNoCells = 128;
    // 780² = 608,400 cells, more than 2^19 = 524,288. 780 = 6 * 128 + 12, so there are 7 tile
    // columns and 7 tile rows, 49 tiles in all.
    constexpr int kSide = 780; // 608,400 cells over 49 tiles
    ExpectedCounts expected;
    std::string bytes;
    auto add = [&](int column, int row) {
        const LonLat at = reference.inverse((column + 0.5) * kCellSize, (row + 0.5) * kCellSize);
        bytes += positionDatagram(at.lat, at.lon);
        ++expected[{column / kNoCells, row / kNoCells}][{column % kNoCells, row % kNoCells}];
    };
    for (int row = 0; row < kSide; ++row)
        for (int column = 0; column < kSide; ++column)
            add(column, row);
    // Each column i gets a second position in row 7i mod 780; i = 200, for example, gets row 620.
    for (int i = 0; i < kSide; ++i)
        add(i, (i * 7) % kSide);
    Meshwright engine(1);
    configure(engine, kMercator, kCellSize, kNoCells);
    engine.grid(rawFile("a.zendel", bytes));
    engine.finishGridding();
    EXPECT_EQ(engine.runFailures(), QStringList());
    expectTiles(m_gridFolder, "survey7", kCellSize, kNoCells, expected);
}

TEST_F(EngineTest, WritesOnAFullDiskAddNothingAndKeepTheEarlierGrid)
{
    // /dev/full takes the place of a file the engine writes: every write to
    // it fails as on a full disk.
    const Reference reference(kMercator);
    ASSERT_TRUE(reference.valid());
    auto at = [&reference](double easting, double northing) {
        return positionAt(reference, easting, northing);
    };
    gridEarlierSurvey(at(50, 50));
    const QByteArray earlierTrack = readAll(m_gridFolder + "/survey7_track.csv");

    Meshwright engine(1);
    configure(engine, kMercator, 100, 128);
    // Both tiles reached, so that the next file appends to their files.
    engine.grid(rawFile("b.zendel", at(12850, 50) + at(50, 50)));
    // A file whose counts reach a tile whose intermediate file cannot be
    // written: what it appended to the other tile's is taken back.
    const QString blocked = staged("survey7_0_0.pgdp");
    ASSERT_TRUE(QFile::remove(blocked));
    ASSERT_TRUE(QFile::link("/dev/full", blocked));
    {
        StreamCapture errors(std::cerr);
        // c: 12,950 cm falls in tile 1, cell 1; 150 cm in tile 0, cell 1; and 13,050 cm in tile 1,
        // cell 2.
        engine.grid(rawFile("c.zendel", at(12950, 50) + at(150, 50) + at(13050, 50)));
    }
    ASSERT_EQ(engine.runFailures().size(), 1);
    EXPECT_TRUE(engine.runFailures()[0].contains("c.zendel"))
        << engine.runFailures()[0].toStdString();
    EXPECT_TRUE(engine.runFailures()[0].contains("the file adds nothing"));
    const Pgdp other = readPgdp(staged("survey7_1_0.pgdp"));
    // Tile (1, 0)'s staged file holds only b's pair, because c's appends were taken back.
    EXPECT_EQ(other.pairs, 1);
    EXPECT_EQ(other.counts.at(0), 1u);
    // The link is gone.
    EXPECT_FALSE(QFile::exists(blocked));

    // A track that cannot be written leaves the grid incomplete.
    engine.writeShipstrack(true, QString());
    // The track that has just been written is replaced by a link to /dev/full.
    const QString pendingTrack = stagingFolder() + "/survey7_track.csv";
    QFile::remove(pendingTrack);
    ASSERT_TRUE(QFile::link("/dev/full", pendingTrack));
    engine.grid(rawFile("d.zendel", at(12850, 150)));
    {
        StreamCapture errors(std::cerr);
        // The append fails with -1.
        EXPECT_EQ(engine.writeShipstrack(true, QString()), -1);
        engine.finishGridding();
    }
    const QStringList failures = engine.runFailures();
    // Three failures: c's, the track's, and the notice that the earlier grid is kept.
    ASSERT_EQ(failures.size(), 3);
    EXPECT_TRUE(failures[1].contains("the track cannot be written")) << failures[1].toStdString();
    EXPECT_TRUE(failures[2].contains("earlier grid")) << failures[2].toStdString();
    EXPECT_EQ(readAll(m_gridFolder + "/survey7_track.csv"), earlierTrack);
    // Only the earlier grid's tile is present.
    EXPECT_EQ(filesIn(m_gridFolder, "*.tif"), QStringList({"survey7_0_0.tif"}));
    EXPECT_FALSE(QFileInfo::exists(pendingTrack));
}

TEST_F(EngineTest, RunThatIsNotCompleteLeavesEveryFileOfTheEarlierGrid)
{
    const Reference reference(kMercator);
    ASSERT_TRUE(reference.valid());
    auto at = [&reference](double easting, double northing) {
        return positionAt(reference, easting, northing);
    };
    // good reaches tile (0, 0), tile (-2, 0) because -12,850 floors to cell -129, and tile (0, 2)
    // because 25,650 floors to cell 256.
    const std::string good = at(50, 50) + at(-12850, 50) + at(50, 25650);
    // The file ends inside a datagram's 30 bytes.
    const std::string broken = at(12850, 12850) + datagramHead(100, 30);
    // A datagram whose length runs far past the end of the file.
    const std::string runsPast = at(50, 50) + datagramHead(0xFFFFFFFFu, 30) + at(50, 50);
    const std::string globeWide = positionDatagram(0.0, -179.0) + positionDatagram(0.0, 179.0);
    struct Case
    {
        const char* label;
        int cellSize;
        std::vector<std::pair<QString, std::string>> files; // empty bytes: missing
        // Runs once the grid parameters are set.
        std::function<void()> prepare;
        QStringList named;
        // Runs once the files are gridded, before the grid is finished.
        std::function<void()> beforeFinishing = {};
    };
    // In the tile case, a folder with the tile's name beside its staged intermediate file keeps
    // the tile from being written.
    const Case cases[] = {
        {"the only file ends inside a datagram", 100, {{"b.zendel", broken}}, {}, {"b.zendel"}},
        {"a good file and two broken ones",
         100,
         {{"b.zendel", broken}, {"g.zendel", good}, {"c.zendel", runsPast}},
         {},
         {"b.zendel", "c.zendel"}},
        {"a missing file", 100, {{"g.zendel", good}, {"missing.zendel", ""}}, {}, {"missing"}},
        {"a mosaic of more cells than one raster holds",
         1,
         {{"w.zendel", globeWide}},
         {},
         {"survey7.vrt"}},
        {"a tile that cannot be written",
         100,
         {{"g.zendel", good}},
         {},
         {"survey7_0_0.tif"},
         [this] {
             // Beside the tile's intermediate file, where its tile is made.
             QDir().mkpath(QFileInfo(staged("survey7_0_0.pgdp")).path() + "/survey7_0_0.tif");
         }},
        {"a track that cannot be written",
         100,
         {{"g.zendel", good}},
         [this] { QFile::link("/dev/full", stagingFolder() + "/survey7_track.csv"); },
         {"the track cannot be written"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QDir(m_gridFolder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(m_gridFolder));
        // The earlier grid has tiles (0, 0), (1, 0) and (1, 1).
        gridEarlierSurvey(at(50, 50) + at(12850, 50) + at(12850, 12850) + at(60, 60));
        const FolderSnapshot earlier = snapshot(m_gridFolder);
        ASSERT_EQ(earlier.count("survey7_1_1.tif"), 1u);
        ASSERT_EQ(earlier.count("survey7_track.csv"), 1u);

        Meshwright engine(1);
        configure(engine, kMercator, c.cellSize, 128);
        if (c.prepare)
            c.prepare();
        {
            StreamCapture errors(std::cerr);
            for (const auto& [name, bytes] : c.files) {
                engine.grid(bytes.empty() ? m_work.path() + "/" + name : rawFile(name, bytes));
                engine.writeShipstrack(true, QString());
                // The earlier grid's intermediate files stay as they were
                // while the files are counted.
                EXPECT_EQ(snapshot(m_gridFolder + "/Process").count("survey7_1_1.pgdp"), 1u);
                EXPECT_EQ(readAll(m_gridFolder + "/Process/survey7_1_1.pgdp"),
                          earlier.at("Process/survey7_1_1.pgdp"));
            }
            if (c.beforeFinishing)
                c.beforeFinishing();
            engine.finishGridding();
        }
        const QStringList failures = engine.runFailures();
        for (const QString& named : c.named)
            EXPECT_TRUE(failures.join('\n').contains(named)) << failures.join('\n').toStdString();
        ASSERT_FALSE(failures.isEmpty());
        EXPECT_TRUE(failures.last().contains("the grid is incomplete"))
            << failures.last().toStdString();
        // The earlier grid is whole.
        EXPECT_EQ(differences(earlier, snapshot(m_gridFolder)), "");
    }
}

TEST_F(EngineTest, FilesThatOnlyLookLikeTheEarlierGridsStay)
{
    const Reference reference(kMercator);
    ASSERT_TRUE(reference.valid());
    auto at = [&reference](double easting, double northing) {
        return positionAt(reference, easting, northing);
    };
    {
        Meshwright engine(1);
        configure(engine, kMercator, 100, 128, "Harbour");
        engine.grid(rawFile("a.zendel", at(50, 50) + at(12850, 50)));
        engine.writeShipstrack(true, QString());
        engine.finishGridding();
        ASSERT_EQ(engine.runFailures(), QStringList());
    }
    ASSERT_TRUE(QFileInfo(m_gridFolder + "/Harbour_1_0.tif").isFile());
    // Files of the user's beside the grid, some of them with names the
    // engine could have made, one even listed in the mosaic (which only a
    // hand could have put there) by another spelling of a tile's numbers.
    const QStringList users = {"Harbour_01_02.tif",
                               "Harbour_2023_06.tif",
                               "Harbour_2023_06.prj",
                               "Harbour_-0_5.tif",
                               "Harbour_99999999999999999999_1.tif",
                               "Harbour_1_0.asc",
                               "Harbour_1_0.tif.tmp",
                               "Harbour_track.csv.tmp",
                               "sub/Harbour_3_3.tif",
                               "Process/Harbour_01_02.pgdp",
                               "Process/Harbour_7_7.pgdp"};
    // Some of the user's names look like tiles or temporaries.
    ASSERT_TRUE(QDir().mkpath(m_gridFolder + "/sub"));
    for (const QString& name : users)
        writeFile((m_gridFolder + "/" + name).toStdString(), "the user's " + name.toStdString());
    QFile mosaic(m_gridFolder + "/Harbour.vrt");
    ASSERT_TRUE(mosaic.open(QIODevice::ReadOnly));
    QByteArray text = mosaic.readAll();
    mosaic.close();
    QByteArray odd;
    for (const char* name : {"Harbour_01_02.tif", "Harbour_-0_5.tif", "sub/Harbour_3_3.tif",
                             "Harbour_99999999999999999999_1.tif"})
        odd += QByteArray("    <SimpleSource>\n      <SourceFilename relativeToVRT=\"1\">") + name +
               "</SourceFilename>\n    </SimpleSource>\n";
    // The entries are inserted before the band's end.
    text.replace("  </VRTRasterBand>", odd + "  </VRTRasterBand>");
    writeFile((m_gridFolder + "/Harbour.vrt").toStdString(), text.toStdString());
    const FolderSnapshot before = snapshot(m_gridFolder);

    Meshwright engine(1);
    configure(engine, kMercator, 100, 128, "Harbour");
    // The new grid reaches cell (1, 0) of tile (0, 0) only.
    engine.grid(rawFile("b.zendel", at(150, 50)));
    engine.writeShipstrack(true, QString());
    engine.finishGridding();
    EXPECT_EQ(engine.runFailures(), QStringList());
    const FolderSnapshot after = snapshot(m_gridFolder);
    for (const QString& name : users) {
        SCOPED_TRACE(name.toStdString());
        // Each user file is kept, byte for byte.
        ASSERT_EQ(after.count(name), 1u);
        EXPECT_EQ(after.at(name), before.at(name));
    }
    // The earlier grid's tile that the new grid has not is gone with its
    // intermediate file; the new grid is whole.
    EXPECT_EQ(after.count("Harbour_1_0.tif") + after.count("Process/Harbour_1_0.pgdp"), 0u);
    // The tile of the new grid replaced the earlier one.
    EXPECT_NE(after.at("Harbour_0_0.tif"), before.at("Harbour_0_0.tif"));
    EXPECT_NE(after.at("Harbour.vrt"), before.at("Harbour.vrt"));
    EXPECT_EQ(readAll(m_gridFolder + "/Harbour_track.csv").count('\n'), 1);
}

TEST_F(EngineTest, GridFinishedWithoutATrackRemovesTheEarlierGridsTrack)
{
    gridEarlierSurvey(positionDatagram(0.001, 0.001));
    ASSERT_TRUE(QFileInfo(m_gridFolder + "/survey7_track.csv").isFile());
    Meshwright engine(1);
    configure(engine, kMercator, 100, 128);
    engine.grid(
        rawFile("b.zendel", positionDatagram(0.001, 0.001) + positionDatagram(0.001, 0.001)));
    // No track is written before finishing.
    engine.finishGridding();
    EXPECT_EQ(engine.runFailures(), QStringList());
    // The earlier track is gone.
    EXPECT_FALSE(QFileInfo::exists(m_gridFolder + "/survey7_track.csv"));
    expectTiles(m_gridFolder, "survey7", 100, 128, {{{0, 0}, {{{111, 110}, 2}}}});
}

TEST_F(EngineTest, ReplacementThatCouldNotBeFinishedIsFinishedByTheNextRun)
{
    const Reference reference(kMercator);
    ASSERT_TRUE(reference.valid());
    auto at = [&reference](double easting, double northing) {
        return positionAt(reference, easting, northing);
    };
    gridEarlierSurvey(at(50, 50) + at(12850, 50));
    const QByteArray earlierTile = readAll(m_gridFolder + "/survey7_0_0.tif");
    // The earlier grid's track cannot be replaced: a folder has its name.
    const QString track = m_gridFolder + "/survey7_track.csv";
    // The earlier track is replaced by a folder of its name.
    ASSERT_TRUE(QFile::remove(track));
    ASSERT_TRUE(QDir().mkpath(track));
    {
        Meshwright engine(1);
        configure(engine, kMercator, 100, 128);
        // Two positions in cell (0, 0), and one at -50 cm, which is column 127 of tile -1.
        engine.grid(rawFile("b.zendel", at(50, 50) + at(50, 50) + at(-50, 50)));
        engine.writeShipstrack(true, QString());
        {
            StreamCapture errors(std::cerr);
            engine.finishGridding();
        }
        const QStringList failures = engine.runFailures();
        ASSERT_EQ(failures.size(), 2);
        EXPECT_TRUE(failures[0].contains("survey7_track.csv")) << failures[0].toStdString();
        // The second failure names the committed folder that is left.
        EXPECT_TRUE(failures[1].contains("not wholly in place")) << failures[1].toStdString();
        EXPECT_TRUE(failures[1].contains("survey7.replacing")) << failures[1].toStdString();
    }
    // The new grid is the grid already: its tiles are in place. The earlier
    // one's tile that it has not stays until the whole new grid is.
    const QString committed = m_gridFolder + "/Process/survey7.replacing";
    EXPECT_TRUE(QFileInfo(committed + "/survey7_track.csv").isFile());
    // The earlier grid's tile (1, 0) stays.
    EXPECT_TRUE(QFileInfo::exists(m_gridFolder + "/survey7_1_0.tif"));
    EXPECT_TRUE(QFileInfo(m_gridFolder + "/survey7_-1_0.tif").isFile());
    // A move stopped half-way leaves the earlier file in the folder under
    // the new one's name: it must not go back into place.
    writeFile((committed + "/survey7_0_0.tif").toStdString(), earlierTile.toStdString());

    // The folder that blocked the track is removed.
    ASSERT_TRUE(QDir(track).removeRecursively());
    Meshwright engine(1);
    // An engine for another name finishes survey7's replacement when it is configured.
    configure(engine, kMercator, 100, 128, "another");
    EXPECT_EQ(engine.runFailures(), QStringList());
    // The committed folder is gone.
    EXPECT_FALSE(QFileInfo::exists(committed));
    engine.finishGridding();
    // Three lines, one for each position of b.
    EXPECT_EQ(readAll(track).count('\n'), 3);
    expectTiles(m_gridFolder, "survey7", 100, 128,
                {{{0, 0}, {{{0, 0}, 2}}}, {{-1, 0}, {{{127, 0}, 1}}}});
}

} // namespace
