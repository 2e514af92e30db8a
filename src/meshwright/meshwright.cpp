#include "meshwright/meshwright.h"

#include "georef/cprojection.h"
#include "meshwright/geotiff/blocks.h"
#include "meshwright/geotiff/crswkt.h"
#include "meshwright/geotiff/geotiffmodule.h"
#include "meshwright/geotiff/gridmosaic.h"
#include "meshwright/geotiff/setupgeokeys.h"
#include "meshwright/geotiff/tilewriter.h"
#include "meshwright/grid/cellcollector.h"
#include "meshwright/grid/filegridder.h"
#include "meshwright/store/gridcounts.h"
#include "meshwright/store/gridfolderfiles.h"
#include "meshwright/store/gridfolderlock.h"
#include "meshwright/store/gridstaging.h"
#include "meshwright/store/outputfiles.h"
#include "meshwright/store/stagingshards.h"
#include "meshwright/store/trackspool.h"
#include "meshwright/sys/workerpool.h"
#include "platform/applog.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace {

using meshwright::TileIndex;

struct GridParameters
{
    int cellSize = 0;
    int noCells = 0;
    QString surveyName;
    int surveyIndex = 0;
    QString gridFolder;
    QString tideFile;
    QString geoidFile;
    int geoidType = 0;

    // The stem of every output file.
    QString name() const { return surveyName.isEmpty() ? QStringLiteral("grid") : surveyName; }
    QString processFolder() const { return QDir(gridFolder).filePath(QStringLiteral("Process")); }
};

// The front ends may hide the console, so every warning is logged as well.
std::string warn(const std::string& path, const std::string& reason)
{
    static const log4cplus::Logger logger =
        log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("Meshwright"));
    const std::string text = "Meshwright: " + path + ": " + reason;
    std::cerr << text << std::endl;
    LOG4CPLUS_INFO(logger, zendel::platform::toLogText(text));
    return text;
}

std::string warn(const QString& path, const std::string& reason)
{
    return warn(path.toStdString(), reason);
}

bool isReadableFile(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isReadable();
}

} // namespace

// The grid lives in ".pgdp" files: after each file read whole its counts are
// appended to the files of the tiles it reached, and finishing turns those
// files into GeoTIFF tiles and a mosaic of them. Memory holds the positions
// of the current file, as the cells they fell in. All of a run's files are
// written into a staging folder of its own (see gridstaging.h); the new grid
// takes the place of an earlier one of the same name only once every file
// was read whole and every output written.
class Meshwright::State
{
public:
    explicit State(int mode) : m_mode(mode) {}

    // Writes the GeoTIFF tiles on all cores, with the CRS (WKT) of the
    // target definition; false when one could not be written.
    bool writeTiles(const std::string& wkt, const std::string& targetDefinition);
    // The tiles and the mosaic that lists them; false when either could not
    // be written.
    bool writeTilesAndMosaic(const std::string& wkt, const std::string& targetDefinition);
    // False, with what went wrong, when the mosaic could not be written.
    bool writeMosaic(const std::string& wkt, std::string& failure) const;
    // Puts the complete grid in the earlier one's place; false when the
    // earlier grid is still the grid.
    bool replaceEarlierGrid();
    // Warns and keeps the text in the run's record of failures.
    template <class Path> void fail(const Path& path, const std::string& reason)
    {
        m_failures.append(QString::fromStdString(warn(path, reason)));
    }

    int m_mode;
    int m_skipDepths = 0;
    CProjection* m_projection = nullptr;
    std::optional<GridParameters> m_parameters;
    std::optional<meshwright::GridFolderFiles> m_files;
    meshwright::GridFolderLock m_lock;
    // Threads for the steps that run on all cores, kept from file to file.
    meshwright::WorkerPool m_pool;
    std::unique_ptr<meshwright::GridCounts> m_tiles;
    std::unique_ptr<meshwright::CellCollector> m_fileCells;
    meshwright::FileGridder m_gridder;
    // The projected positions of the file gridded last.
    meshwright::TrackSpool m_track;
    // A part of the grid's track could not be written: the grid cannot be
    // completed.
    bool m_trackFailed = false;
    // A file was not counted whole: the grid cannot be completed.
    bool m_fileFailed = false;
    // Usable positions that could not be projected, over the run's files.
    std::uint64_t m_unprojected = 0;
    QStringList m_failures;
};

bool Meshwright::State::writeTiles(const std::string& wkt, const std::string& targetDefinition)
{
    const std::vector<TileIndex> tiles(m_tiles->tiles().begin(), m_tiles->tiles().end());
    const std::string stagingFolder = meshwright::nativePath(m_files->stagingFolder());
    const std::string name = meshwright::nativePath(m_parameters->name());
    // Failures by tile, reported in tile order once every thread is done.
    std::vector<std::pair<std::string, std::string>> failures(tiles.size());
    // The CRS's GeoTIFF keys, once for all tiles: the engine knows those of
    // the set-ups that the program writes. For any other CRS GDAL is loaded
    // to work them out, or, when it has none, to embed the CRS in each tile.
    std::unique_ptr<meshwright::GeoKeyList> keys =
        wkt.empty() ? nullptr : meshwright::setupGeoKeys(targetDefinition);
    const meshwright::GeoTiffWriter* gdal = nullptr;
    if (!wkt.empty() && !keys) {
        std::string error;
        gdal = meshwright::geoTiffWriter(error);
        if (gdal == nullptr) {
            fail(m_parameters->gridFolder, "the grid's tiles cannot be written: " + error);
            return false;
        }
        keys = gdal->keysFromWkt(wkt, error);
    }
    // A table per range of tiles, not per tile: taking one waits on the
    // other threads. The tables that counted the cells hold the tiles now.
    const int noCells = m_tiles->geometry().noCells;
    m_pool.runRanges(
        tiles.size(),
        [&](std::size_t first, std::size_t end) {
            meshwright::TileCounts* counts = m_tiles->takeTable();
            std::string error;
            for (std::size_t i = first; i < end; ++i) {
                meshwright::CountedBlocks blocks(noCells, meshwright::kGeoTiffBlockSize);
                const std::string path =
                    meshwright::stagedTilePath(stagingFolder, name, tiles[i], ".tif");
                if (!m_tiles->readTile(tiles[i], *counts, blocks, error))
                    failures[i] = {m_tiles->tilePath(tiles[i]), "cannot be read: " + error};
                else if (!meshwright::writeGeoTiffTile(gdal, path, m_tiles->geometry(), tiles[i],
                                                       *counts, &blocks, keys.get(), wkt, error))
                    failures[i] = {path, "cannot be written: " + error};
                meshwright::clearCountedBlocks(*counts, noCells, blocks);
            }
            m_tiles->giveBack(counts);
        },
        meshwright::WorkerPool::kTilesForThreads);

    bool complete = true;
    for (const auto& [path, reason] : failures) {
        if (!path.empty()) {
            fail(path, reason);
            complete = false;
        }
    }
    return complete;
}

bool Meshwright::State::writeTilesAndMosaic(const std::string& wkt,
                                            const std::string& targetDefinition)
{
    // The mosaic needs the tiles' places alone: a wide grid's, tens of
    // megabytes of text, is written beside its tiles.
    std::string mosaicFailure;
    bool mosaicWritten = false;
    const auto mosaic = [&] { mosaicWritten = writeMosaic(wkt, mosaicFailure); };
    std::thread beside;
    if (m_tiles->tiles().size() >= meshwright::WorkerPool::kTilesForThreads) {
        try {
            beside = std::thread(mosaic);
        } catch (const std::system_error&) {
            // Written after the tiles.
        }
    }
    const bool tilesWritten = writeTiles(wkt, targetDefinition);
    if (beside.joinable())
        beside.join();
    else
        mosaic();
    if (!mosaicWritten)
        fail(m_files->stagedMosaicPath(), mosaicFailure);
    return tilesWritten && mosaicWritten;
}

bool Meshwright::State::writeMosaic(const std::string& wkt, std::string& failure) const
{
    const std::string path = meshwright::nativePath(m_files->stagedMosaicPath());
    if (m_tiles->tiles().empty())
        return true;
    const std::string text = meshwright::mosaicVrt(meshwright::nativePath(m_parameters->name()),
                                                   m_tiles->geometry(), m_tiles->tiles(), wkt);
    std::string error;
    if (text.empty())
        error = "the grid spans more cells than one raster can hold";
    else if (meshwright::writeTextFile(path, text, error))
        return true;
    failure = "cannot be written: " + error;
    return false;
}

bool Meshwright::State::replaceEarlierGrid()
{
    // What the earlier grid wrote is what its mosaic lists.
    std::optional<std::vector<TileIndex>> earlierTiles;
    QFile earlierMosaic(m_files->mosaicPath());
    if (earlierMosaic.open(QIODevice::ReadOnly))
        earlierTiles = meshwright::mosaicTiles(meshwright::nativePath(m_parameters->name()),
                                               earlierMosaic.readAll().toStdString());
    const QStringList leftovers = m_files->earlierGridLeftovers(
        earlierTiles, m_tiles->tiles(), QFileInfo(m_files->stagedTrackPath()).isFile());
    QStringList failures;
    const meshwright::CommitResult result =
        meshwright::commitStaging(*m_files, leftovers, m_pool, failures);
    for (const QString& failure : failures)
        fail(m_parameters->gridFolder, failure.toStdString());
    return result != meshwright::CommitResult::NotCommitted;
}

Meshwright::Meshwright(int mode) : m_state(std::make_unique<State>(mode)) {}

// A run that was set up but never finished (its thread could not be
// started, say) leaves no staging folder behind.
Meshwright::~Meshwright()
{
    if (m_state->m_files && m_state->m_lock.held())
        meshwright::discardStaging(*m_state->m_files);
}

void Meshwright::setSkipDepths(int skipDepths)
{
    m_state->m_skipDepths = skipDepths;
}

void Meshwright::setProjection(CProjection* projection)
{
    m_state->m_projection = projection;
}

bool Meshwright::setGridParameters(int CellSize, int NoCells, bool /*newGrid*/,
                                   const QString& surveyName, int survey_idx,
                                   const QString& strGridPath, const QString& strTideFile,
                                   const QString& strGeoidFile, int geoidType)
{
    State& state = *m_state;
    // After a refusal, the record of failures holds its reason alone.
    state.m_failures.clear();
    const auto refuse = [&state](const std::string& reason) {
        state.m_failures = QStringList{QString::fromStdString(reason)};
        return false;
    };
    if (CellSize <= 0 || (NoCells != 128 && NoCells != 256 && NoCells != 512) ||
        strGridPath.isEmpty() || (geoidType != 0 && geoidType != 1))
        return refuse("invalid grid parameters");
    if (!strTideFile.isEmpty() && !isReadableFile(strTideFile))
        return refuse("the tide file cannot be read");
    if (!strGeoidFile.isEmpty() && !isReadableFile(strGeoidFile))
        return refuse("the geoid file cannot be read");
    GridParameters parameters{CellSize,    NoCells,     surveyName,   survey_idx,
                              strGridPath, strTideFile, strGeoidFile, geoidType};
    std::error_code created;
    std::filesystem::create_directories(meshwright::nativePath(parameters.processFolder()),
                                        created);
    if (created || !QFileInfo(parameters.processFolder()).isDir())
        return refuse("the grid folder cannot be created: " +
                      (created ? created.message() : std::string("Not a directory")));

    // The track may lie in the staging folder of an earlier set.
    state.m_track.reset();
    bool inUse = false;
    std::string error;
    if (!state.m_lock.acquire(meshwright::nativePath(parameters.processFolder()), inUse, error)) {
        warn(strGridPath, error);
        return refuse(error);
    }

    // A grid made in "Process" could never be moved into the grid folder:
    // refused before anything is touched.
    if (!meshwright::placesWithinOneFileSystem(parameters.gridFolder, error)) {
        warn(strGridPath, error);
        state.m_lock.release();
        return refuse(error);
    }
    // Every accepted set starts a new grid, whatever newGrid says: the callers
    // always ask for one. With the lock held, whatever an earlier run in the
    // folder left half-done is no one's any more.
    const meshwright::RecoveryReport recovery =
        meshwright::recoverGridFolder(parameters.gridFolder);
    for (const QString& text : recovery.failures + recovery.notes)
        warn(strGridPath, text.toStdString());
    meshwright::GridFolderFiles files(parameters.gridFolder, parameters.name());
    if (!meshwright::startStaging(files, error)) {
        warn(strGridPath, error);
        state.m_lock.release();
        return refuse(error);
    }
    state.m_files.emplace(std::move(files));
    state.m_tiles = std::make_unique<meshwright::GridCounts>(
        meshwright::nativePath(state.m_files->stagingFolder()),
        meshwright::nativePath(parameters.name()), meshwright::TileGeometry{CellSize, NoCells},
        state.m_pool);
    meshwright::GridCounts* tiles = state.m_tiles.get();
    state.m_fileCells = std::make_unique<meshwright::CellCollector>(
        CellSize, NoCells,
        [tiles](const TileIndex& index, const meshwright::TileCells& cells) {
            tiles->add(index, cells);
        },
        std::uint32_t(1) << 20, [tiles] { tiles->countTaken(); });
    state.m_parameters = std::move(parameters);
    state.m_trackFailed = false;
    state.m_fileFailed = false;
    state.m_unprojected = 0;
    state.m_failures = recovery.failures;
    return true;
}

void Meshwright::grid(const QString& path)
{
    State& state = *m_state;
    state.m_track.reset();
    if (!state.m_parameters) {
        state.fail(path, "no grid parameters have been accepted");
        return;
    }
    const CProjection* projection = state.m_projection;
    if (projection == nullptr || !projection->m_valid || projection->m_pj == nullptr) {
        state.fail(path, "no valid projection");
        state.m_fileFailed = true;
        return;
    }

    meshwright::CellCollector& cells = *state.m_fileCells;
    meshwright::GridCounts& tiles = *state.m_tiles;
    const bool large = meshwright::FileGridder::isLargeFile(path);
    if (large) {
        cells.reserveForLargeFiles();
        tiles.prepareForLargeFiles();
    }
    state.m_track.start(meshwright::nativePath(state.m_files->stagedTrackPath()));
    meshwright::FileGridResult result =
        state.m_gridder.gridFile(path, large, projection->m_pj, cells, state.m_track);
    if (result.ok) {
        cells.flush();
        if (!tiles.commit()) {
            result.ok = false;
            result.reason = tiles.error();
        }
    }
    if (!result.ok) {
        state.fail(path, result.reason + "; the file adds nothing");
        state.m_fileFailed = true;
        cells.discard();
        tiles.discard();
        state.m_track.reset();
    } else if (result.unprojected > 0) {
        state.m_unprojected += result.unprojected;
        warn(path, std::to_string(result.unprojected) +
                       " usable positions could not be projected and were left out");
    }
}

void Meshwright::finishGridding()
{
    State& state = *m_state;
    if (!state.m_parameters || !state.m_lock.held())
        return;
    std::string wkt;
    std::string targetDefinition;
    if (const CProjection* projection = state.m_projection;
        projection != nullptr && !state.m_tiles->tiles().empty()) {
        wkt =
            meshwright::targetCrsWkt(projection->m_ctx, projection->m_pj, projection->m_targetCrs);
        targetDefinition = projection->m_targetCrs;
    }
    if (wkt.empty() && !state.m_tiles->tiles().empty())
        warn(state.m_parameters->gridFolder,
             "the grid files carry no CRS: the target CRS has no WKT form");
    // The grid's track is complete without the text of a track it has not
    // taken.
    state.m_track.detach();
    // A run that counted nothing has no grid to put in the earlier one's
    // place: raw files without a usable position would wipe it.
    const bool counted = !state.m_tiles->tiles().empty();
    if (!counted && !state.m_fileFailed)
        state.fail(state.m_parameters->gridFolder,
                   state.m_unprojected > 0
                       ? "no usable position in the raw files could be projected"
                       : "no usable position in the raw files");
    // Tiles are not made for a grid that cannot be completed anyway.
    const bool complete = counted && !state.m_fileFailed && !state.m_trackFailed &&
                          state.writeTilesAndMosaic(wkt, targetDefinition) &&
                          state.replaceEarlierGrid();
    if (!complete) {
        meshwright::discardStaging(*state.m_files);
        state.fail(state.m_parameters->gridFolder,
                   "the grid is incomplete; an earlier grid of the same name is kept");
    }
    state.m_lock.release();
}

int Meshwright::writeShipstrack(bool append, QString path)
{
    State& state = *m_state;
    const bool gridTrack = path.isEmpty();
    if (gridTrack) {
        if (!state.m_parameters)
            return -1;
        path = state.m_files->stagedTrackPath();
    }
    const bool toPendingTrack =
        gridTrack ||
        (state.m_files && QFileInfo(path).absoluteFilePath() ==
                              QFileInfo(state.m_files->stagedTrackPath()).absoluteFilePath());
    const int result = state.m_track.writeCsv(path, append, toPendingTrack);
    if (result < 0) {
        state.fail(path, "the track cannot be written");
        state.m_trackFailed = state.m_trackFailed || gridTrack;
    }
    return result;
}

QStringList Meshwright::runFailures() const
{
    return m_state->m_failures;
}
