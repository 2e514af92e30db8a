// Grids a survey of many positions and sets the engine's rate beside the rate
// of the bare transformation of the same points.
//
//   meshwright_bench [positions [rounds]]    (default 10 000 000 positions, 3 rounds)
//
// Each round grids the whole file with a new engine into a new grid folder;
// the medians of the rounds are compared. The peak memory is taken after the
// engine's rounds, before the bare transformation's arrays exist.
#include "georef/cprojection.h"
#include "meshwright/meshwright.h"
#include "support/rawdata.h"

#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <proj.h>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

// Cells of 100 cm; kNoCells is passed to setGridParameters and printed as the number of cells per
// tile.
constexpr int kCellSize = 100; // cm
constexpr int kNoCells = 512;
constexpr long kPointsPerLine = 2000;

// A lawnmower survey near 60 N 5 E: lines of 2 km, positions 1 m apart,
// lines 2 m apart.
void position(long i, double& latitude, double& longitude)
{
    const long line = i / kPointsPerLine;
    long along = i % kPointsPerLine;
    if (line % 2 == 1)
        along = kPointsPerLine - 1 - along;
    latitude = 60.0 + 2.0 * static_cast<double>(line) / 111320.0;
    longitude = 5.0 + static_cast<double>(along) / (111320.0 * 0.5);
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// ru_maxrss is in kilobytes on Linux, so dividing by 1024 gives MB; it is the process's peak so
// far and never goes down.
double peakMemoryMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Collects position datagrams in blocks of about 1 MB; returns false if any write failed.
bool writeRawFile(const std::string& path, long count)
{
    std::ofstream out(path, std::ios::binary);
    std::string block;
    for (long i = 0; i < count; ++i) {
        double latitude;
        double longitude;
        position(i, latitude, longitude);
        block += zendel::testsupport::positionDatagram(latitude, longitude);
        if (block.size() >= (1 << 20)) {
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
            block.clear();
        }
    }
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
    return static_cast<bool>(out);
}

struct EngineRound
{
    double grid;
    double track;
    double finish;
    int trackLines;
    int grids;
};

// Empties and remakes the grid folder, so every round starts alike and the grid count covers only
// this round. If setGridParameters refuses, the round comes back with zero times and counts.
EngineRound runEngine(CProjection* projection, const QString& gridFolder, const QString& raw)
{
    QDir(gridFolder).removeRecursively();
    QDir().mkpath(gridFolder);
    Meshwright engine(1);
    engine.setSkipDepths(0);
    engine.setProjection(projection);
    EngineRound round{};
    if (!engine.setGridParameters(kCellSize, kNoCells, true, "bench", 0, gridFolder, QString(),
                                  QString(), 0))
        return round;
    // Grid, writeShipstrack and finishGridding are timed separately; only grid enters the rate.
    auto start = std::chrono::steady_clock::now();
    engine.grid(raw);
    round.grid = secondsSince(start);
    start = std::chrono::steady_clock::now();
    round.trackLines = engine.writeShipstrack(true, QString());
    round.track = secondsSince(start);
    start = std::chrono::steady_clock::now();
    engine.finishGridding();
    round.finish = secondsSince(start);
    // Counts the .asc files in the grid folder.
    round.grids = QDir(gridFolder).entryList({"*.asc"}).size();
    return round;
}

// position writes latitude into y and longitude into x. The arrays are filled before the clock
// starts, so only the single in-place proj_trans_generic call over all points is timed, on one
// thread.
double runBare(PJ* transformation, long count)
{
    std::vector<double> x(static_cast<std::size_t>(count));
    std::vector<double> y(static_cast<std::size_t>(count));
    for (long i = 0; i < count; ++i)
        position(i, y[static_cast<std::size_t>(i)], x[static_cast<std::size_t>(i)]);
    const auto start = std::chrono::steady_clock::now();
    proj_trans_generic(transformation, PJ_FWD, x.data(), sizeof(double),
                       static_cast<std::size_t>(count), y.data(), sizeof(double),
                       static_cast<std::size_t>(count), nullptr, 0, 0, nullptr, 0, 0);
    return secondsSince(start);
}

} // namespace

int main(int argc, char** argv)
{
    // A non-numeric argument gives 0 and is refused below.
    const long count = argc > 1 ? std::atol(argv[1]) : 10000000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    if (count <= 0 || rounds <= 0) {
        std::fprintf(stderr, "usage: %s [positions [rounds]]\n", argv[0]);
        return 2;
    }
    QTemporaryDir work;
    if (!work.isValid())
        return 1;
    // A data folder of its own, where the projection writes its default set-up.
    setenv("ProgramData", work.path().toUtf8().constData(), 1);
    QDir().mkpath(work.path() + "/Valdren/zorb");

    const QString raw = work.path() + "/bench.zendel";
    if (!writeRawFile(raw.toStdString(), count)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(raw));
        return 1;
    }
    // A set-up file with the marker line, the source CRS and the Mercator target, with CRLF line
    // ends; any non-zero result of loadProjSetup counts as failure.
    const std::string setup = work.path().toStdString() + "/orb_projv6.txt";
    zendel::testsupport::writeFile(
        setup, "<ORB_Projection>\r\nEPSG:4326\r\n+proj=merc +units=cm +ellps=WGS84\r\n");
    CProjection* projection = CProjection::getInstance();
    if (projection->loadProjSetup(setup) != 0) {
        std::fprintf(stderr, "no transformation from %s\n", setup.c_str());
        return 1;
    }
    // Peak memory with the raw file written and the projection loaded, before any engine round.
    const double memoryBefore = peakMemoryMb();

    std::vector<double> gridTimes;
    std::vector<double> trackTimes;
    std::vector<double> finishTimes;
    EngineRound last{};
    // Each round overwrites last, so the printed line and grid counts come from the final round.
    for (int round = 0; round < rounds; ++round) {
        last = runEngine(projection, work.path() + "/grid", raw);
        gridTimes.push_back(last.grid);
        trackTimes.push_back(last.track);
        finishTimes.push_back(last.finish);
    }
    const double memoryEngine = peakMemoryMb();
    std::vector<double> bareTimes;
    for (int round = 0; round < rounds; ++round)
        bareTimes.push_back(runBare(projection->m_pj, count));

    // Rates use the medians: 10,000,000 positions in 2.5 s give 4 M positions/s.
    const double engineRate = static_cast<double>(count) / median(gridTimes);
    const double bareRate = static_cast<double>(count) / median(bareTimes);
    // The file size is estimated at 56 bytes per position, so 10 million positions print as 560
    // MB.
    std::printf("positions            %ld in one raw file of %.0f MB; cells of %d cm, "
                "tiles of %d cells; median of %d rounds\n",
                count, static_cast<double>(count) * 56.0 / 1e6, kCellSize, kNoCells, rounds);
    std::printf("engine grid()        %.3f s  %.2f M positions/s\n", median(gridTimes),
                engineRate / 1e6);
    std::printf("proj_trans_generic   %.3f s  %.2f M positions/s\n", median(bareTimes),
                bareRate / 1e6);
    std::printf("ratio                %.2f (target >= 0.70)\n", engineRate / bareRate);
    std::printf("writeShipstrack      %.3f s  (%d lines)\n", median(trackTimes), last.trackLines);
    std::printf("finishGridding       %.3f s  (%d grids)\n", median(finishTimes), last.grids);
    std::printf("peak memory          %.1f MB before gridding, %.1f MB after the engine's rounds\n",
                memoryBefore, memoryEngine);
    // Exits with 0 only when the final round wrote one track line per position.
    return last.trackLines == static_cast<int>(count) ? 0 : 1;
}
