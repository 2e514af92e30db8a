#include "enginereaderinput.h"

#include "expectedcells.h"
#include "largefile.h"
#include "meshwright/grid/cellcollector.h"
#include "meshwright/grid/filegridder.h"
#include "meshwright/store/trackspool.h"
#include "plainwalk.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <proj.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zendel::fuzz {

namespace {

// The transformation the engine gets: a plain scaling of longitude and
// latitude by a power of two, so that every usable position lands exactly on
// a value the oracle knows, and none is left out by the projection.
constexpr double kScale = 1048576.0;
constexpr int kCellSize = 100;
constexpr int kCellsPerSide = 128;
// Few, so that an input's positions leave the collector in several flushes.
constexpr std::uint32_t kMaxCollected = 8;

// A track line as the engine writes it: easting and northing with two
// decimals, rounded half away from zero.
std::string trackLine(double latitude, double longitude)
{
    std::string line;
    for (const double value : {longitude * kScale, latitude * kScale}) {
        const long long hundredths = std::llround(value * 100.0);
        const unsigned long long magnitude =
            hundredths < 0 ? 0ULL - static_cast<unsigned long long>(hundredths)
                           : static_cast<unsigned long long>(hundredths);
        char text[48];
        std::snprintf(text, sizeof text, "%s%llu.%02llu", hundredths < 0 ? "-" : "",
                      magnitude / 100, magnitude % 100);
        if (!line.empty())
            line += ',';
        line += text;
    }
    return line;
}

CellTally expectedCells(const PlainWalk& walk)
{
    CellTally tally;
    for (const auto& [latitude, longitude] : walk.usable)
        ++tally[placeOf(longitude * kScale, latitude * kScale, kCellSize, kCellsPerSide)];
    return tally;
}

// The files of a run change with every input: where the system has a file
// system in memory they go there.
QString scratchRoot()
{
    const QFileInfo memory(QStringLiteral("/dev/shm"));
    return memory.isDir() && memory.isWritable() ? memory.filePath() : QDir::tempPath();
}

struct Harness
{
    QTemporaryDir folder{scratchRoot() + "/enginereader-fuzz-XXXXXX"};
    PJ_CONTEXT* context = proj_context_create();
    PJ* transformation = proj_create(context, "+proj=affine +s11=1048576 +s22=1048576");
    CellTally counted;
    meshwright::CellCollector cells{
        kCellSize, kCellsPerSide,
        [this](const meshwright::TileIndex& tile, const meshwright::TileCells& tileCells) {
            for (std::size_t i = 0; i < tileCells.count; ++i)
                ++counted[PlacedCell{tile.x, tile.y, tileCells.cells[i]}];
        },
        kMaxCollected};
    // Kept from input to input, as the engine keeps it from file to file.
    meshwright::FileGridder gridder;
    LargeFile large{path("large.zendel")};

    const std::string pendingTrack = path("track.csv.tmp");
    const QString writtenTrack = QString::fromStdString(path("track.csv"));
    // The input as a file of its own, kept open from input to input.
    const std::string inputPath = path("input.zendel");
    const QString inputName = QString::fromStdString(inputPath);
    int inputFd = ::open(inputPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    const QString largeName = QString::fromStdString(large.path());

    ~Harness()
    {
        if (inputFd >= 0)
            ::close(inputFd);
        proj_destroy(transformation);
        proj_context_destroy(context);
    }

    std::string path(const char* name) const { return folder.filePath(name).toStdString(); }
};

Harness& harness()
{
    // Its folder goes at the end of the process, with what is left in it.
    static Harness instance;
    return instance;
}

// The file's lines, without their line ends; false when it cannot be read.
bool readLines(const std::string& path, std::vector<std::string>& lines)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat status;
    std::string text;
    bool ok = ::fstat(fd, &status) == 0;
    if (ok) {
        text.resize(std::size_t(status.st_size));
        ok = ::read(fd, text.data(), text.size()) == ssize_t(text.size());
    }
    ::close(fd);
    for (std::size_t begin = 0; ok && begin < text.size();) {
        const std::size_t end = text.find('\n', begin);
        lines.push_back(text.substr(begin, end - begin));
        begin = end == std::string::npos ? text.size() : end + 1;
    }
    return ok;
}

// Grids the file that holds the bytes and compares with the plain walk.
std::string checkFile(const QString& inputPath, const std::string& bytes, bool onAllCores)
{
    Harness& run = harness();
    if (run.transformation == nullptr)
        return "PROJ cannot build the scaling transformation";

    // The spool makes the pending track and takes it away again; the
    // written one is written over by the next check.
    meshwright::TrackSpool track;
    track.start(run.pendingTrack);
    const meshwright::FileGridResult result =
        run.gridder.gridFile(inputPath, onAllCores, run.transformation, run.cells, track);
    std::vector<std::string> lines;
    if (result.ok) {
        run.cells.flush();
        if (track.writeCsv(run.writtenTrack, false, false) < 0 ||
            !readLines(run.writtenTrack.toStdString(), lines))
            return "cannot write the track " + run.writtenTrack.toStdString();
    } else {
        run.cells.discard();
    }
    track.reset();

    const PlainWalk walk = walkDatagrams(bytes);
    const CellTally counted = std::move(run.counted);
    run.counted.clear();
    std::ostringstream fault;
    if (result.ok != walk.whole) {
        fault << "engine reader: file " << (result.ok ? "read whole" : "refused (") << result.reason
              << (result.ok ? "" : ")")
              << ", plain walk: " << (walk.whole ? "whole" : "ends inside a datagram");
        return fault.str();
    }
    if (!result.ok) {
        if (result.reason.empty())
            return "engine reader: file refused without a reason";
        return std::string();
    }
    if (lines.size() != walk.usable.size() ||
        result.unprojected != walk.marked - walk.usable.size()) {
        fault << "engine reader: " << lines.size() << " track lines and left out "
              << result.unprojected << "; plain walk: " << walk.usable.size() << " usable of "
              << walk.marked << " marked";
        return fault.str();
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string expected = trackLine(walk.usable[i].first, walk.usable[i].second);
        if (lines[i] != expected) {
            fault << "engine reader: position " << i << " is \"" << lines[i] << "\", plain walk: \""
                  << expected << "\"";
            return fault.str();
        }
    }
    const std::string cells = firstDifference(counted, expectedCells(walk), kCellsPerSide);
    if (!cells.empty())
        return "engine reader: " + cells;
    return std::string();
}

// FNV-1a: any mix of all the bytes would do.
bool chosenForAllCores(const std::string& bytes)
{
    std::uint32_t hash = 2166136261u;
    for (const char byte : bytes)
        hash = (hash ^ static_cast<unsigned char>(byte)) * 16777619u;
    return hash % 32 == 0;
}

} // namespace

std::string checkEngineReaderInput(const std::uint8_t* data, std::size_t size, AllCores allCores)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    Harness& run = harness();
    if (run.inputFd < 0 || ::ftruncate(run.inputFd, off_t(size)) != 0 ||
        ::pwrite(run.inputFd, bytes.data(), size, 0) != ssize_t(size))
        return "cannot write " + run.inputPath;
    // The engine grids a file of the input's size on the caller's thread.
    std::string fault = checkFile(run.inputName, bytes, false);
    if (!fault.empty())
        return "as the whole file: " + fault;

    LargeFile& large = run.large;
    const std::string& image = large.place(bytes, walkDatagrams(bytes).reach);
    if (image.empty())
        return "cannot write " + large.path();
    const bool onAllCores = allCores == AllCores::EveryInput || chosenForAllCores(bytes);
    fault = checkFile(run.largeName, image, onAllCores);
    if (!fault.empty())
        return std::string("across read blocks of a large file, on ") +
               (onAllCores ? "all cores: " : "the caller's thread: ") + fault;
    return std::string();
}

} // namespace zendel::fuzz
