#include "meshwright/meshwright.h"

#include "georef/cprojection.h"
#include "meshwright/crswkt.h"
#include "meshwright/filegridder.h"
#include "meshwright/pendingtiles.h"
#include "meshwright/tileaccumulator.h"
#include "meshwright/tilefiles.h"
#include "meshwright/trackspool.h"
#include "platform/applog.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <iostream>
#include <memory>
#include <optional>

namespace {

using meshwright::TileCounts;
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
    QString gridFilePath(const QString& fileName) const
    {
        return QDir(gridFolder).filePath(fileName);
    }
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

// The grid itself lives in the ".pgdp" files of the "Process" folder: after
// each file its counts are added to the files of the tiles it touched, and
// finishing turns those files into grids. Memory holds the positions of the
// current file, as the cells they fell in.
class Meshwright::State
{
public:
    explicit State(int mode) : m_mode(mode) {}

    void finishTile(const TileIndex& index, const std::string& wkt);
    // Warns and keeps the text in the run's record of failures.
    template <class Path> void fail(const Path& path, const std::string& reason)
    {
        m_failures.append(QString::fromStdString(warn(path, reason)));
    }

    int m_mode;
    int m_skipDepths = 0;
    CProjection* m_projection = nullptr;
    std::optional<GridParameters> m_parameters;
    std::unique_ptr<meshwright::PendingTiles> m_tiles;
    std::unique_ptr<meshwright::TileAccumulator> m_fileCells;
    meshwright::FileGridder m_gridder;
    // The projected positions of the file gridded last.
    meshwright::TrackSpool m_track;
    QStringList m_failures;
};

void Meshwright::State::finishTile(const TileIndex& index, const std::string& wkt)
{
    const std::string name = meshwright::nativePath(m_parameters->name());
    const std::string gridFolder = meshwright::nativePath(m_parameters->gridFolder) + "/";
    std::string error;
    const TileCounts* counts = m_tiles->readTile(index, error);
    if (counts == nullptr) {
        fail(m_tiles->tilePath(index), "cannot be read: " + error);
        return;
    }
    if (std::all_of(counts->begin(), counts->end(), [](auto count) { return count == 0; }))
        return;

    const std::string gridPath = gridFolder + meshwright::tileFileName(name, index, ".asc");
    if (!meshwright::writeAsciiGridTile(gridPath, m_tiles->geometry(), index, *counts, error)) {
        fail(gridPath, "cannot be written: " + error);
        return;
    }
    const std::string prjPath = gridFolder + meshwright::tileFileName(name, index, ".prj");
    if (wkt.empty())
        warn(prjPath, "not written: the target CRS has no ESRI WKT form");
    else if (!meshwright::writeTextFile(prjPath, wkt, error))
        fail(prjPath, "cannot be written: " + error);
}

Meshwright::Meshwright(int mode) : m_state(std::make_unique<State>(mode)) {}

Meshwright::~Meshwright() = default;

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
    if (CellSize <= 0 || (NoCells != 128 && NoCells != 256 && NoCells != 512) ||
        strGridPath.isEmpty() || (geoidType != 0 && geoidType != 1))
        return false;
    if ((!strTideFile.isEmpty() && !isReadableFile(strTideFile)) ||
        (!strGeoidFile.isEmpty() && !isReadableFile(strGeoidFile)))
        return false;
    GridParameters parameters{CellSize,    NoCells,     surveyName,   survey_idx,
                              strGridPath, strTideFile, strGeoidFile, geoidType};
    if (!QDir().mkpath(parameters.processFolder()))
        return false;

    // Every accepted set starts a new grid, whatever newGrid says: the callers
    // always ask for one.
    State& state = *m_state;
    state.m_tiles = std::make_unique<meshwright::PendingTiles>(
        meshwright::nativePath(parameters.processFolder()),
        meshwright::nativePath(parameters.name()), meshwright::TileGeometry{CellSize, NoCells});
    meshwright::PendingTiles* tiles = state.m_tiles.get();
    state.m_fileCells = std::make_unique<meshwright::TileAccumulator>(
        CellSize, NoCells, [tiles](const TileIndex& index, const meshwright::TileCells& cells) {
            tiles->add(index, cells);
        });
    state.m_parameters = std::move(parameters);
    state.m_track.reset();
    state.m_failures.clear();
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
        return;
    }

    meshwright::TileAccumulator& cells = *state.m_fileCells;
    meshwright::PendingTiles& tiles = *state.m_tiles;
    meshwright::FileGridResult result =
        state.m_gridder.gridFile(path, projection->m_pj, cells, state.m_track);
    if (result.ok) {
        cells.flush();
        if (tiles.failed()) {
            result.ok = false;
            result.reason = tiles.error();
        }
    }
    if (!result.ok) {
        state.fail(path, result.reason + "; the file adds nothing");
        cells.discard();
        tiles.discard();
        state.m_track.reset();
    } else {
        if (result.unprojected > 0)
            warn(path, std::to_string(result.unprojected) +
                           " usable positions could not be projected and were left out");
        tiles.commit();
    }
    for (const std::string& warning : tiles.takeWarnings())
        state.fail(path, warning);
}

void Meshwright::finishGridding()
{
    State& state = *m_state;
    if (!state.m_parameters || state.m_tiles->tiles().empty())
        return;
    std::string wkt;
    if (const CProjection* projection = state.m_projection; projection != nullptr)
        wkt = meshwright::targetCrsEsriWkt(projection->m_ctx, projection->m_pj,
                                           projection->m_targetCrs);
    for (const TileIndex& index : state.m_tiles->tiles())
        state.finishTile(index, wkt);
}

int Meshwright::writeShipstrack(bool append, QString path)
{
    State& state = *m_state;
    if (path.isEmpty()) {
        if (!state.m_parameters)
            return -1;
        path = state.m_parameters->gridFilePath(state.m_parameters->name() +
                                                QStringLiteral("_track.csv"));
    }
    const int result = state.m_track.writeCsv(path, append);
    if (result < 0)
        state.fail(path, "the track cannot be written");
    return result;
}

QStringList Meshwright::runFailures() const
{
    return m_state->m_failures;
}
