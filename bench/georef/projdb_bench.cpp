// Times PROJ's first and second proj_create_crs_to_crs, as the program makes
// them (the default Mercator set-up, then the grid folder's: Mercator again or
// a UTM zone), with PROJ's database as
// installed and with the copy that zendel-projdb prepares. Each measurement
// runs in a fresh process, since PROJ keeps an opened database for the whole
// process.
//
//   projdb_bench [SOURCE_DB] [RUNS, default 11]
//   projdb_bench --measure FOLDER     one measurement, PROJ searching FOLDER
#include "support/programrun.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <proj.h>
#include <string>
#include <vector>

using namespace zendel::testsupport;
using Clock = std::chrono::steady_clock;

namespace {

// The source CRS of every timed transformation; both targets are in centimetres.
const char* const kSource = "EPSG:4326";
const char* const kMercator = "+proj=merc +units=cm +ellps=WGS84";
const char* const kUtm = "+proj=utm +zone=32 +north +approx +units=cm +ellps=WGS84";

// Times creating the transformation and its normalized copy together, in milliseconds; destroying
// them is not timed. A failure exits the measuring process with status 1, which measureIn then
// reports.
double transformationMs(PJ_CONTEXT* ctx, const char* target)
{
    const Clock::time_point start = Clock::now();
    PJ* transformation = proj_create_crs_to_crs(ctx, kSource, target, nullptr);
    PJ* normalized =
        transformation ? proj_normalize_for_visualization(ctx, transformation) : nullptr;
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!normalized) {
        std::fprintf(stderr, "no transformation to %s\n", target);
        std::exit(1);
    }
    proj_destroy(normalized);
    proj_destroy(transformation);
    return ms;
}

// Runs in the child process. The context's only search path is folder, so PROJ uses that folder's
// proj.db. The first Mercator time includes opening the database, the second shows the cost once
// it is open, and the UTM one a different target. The three numbers go out on one line for
// measureIn to parse.
int measure(const char* folder)
{
    PJ_CONTEXT* ctx = proj_context_create();
    proj_context_set_search_paths(ctx, 1, &folder);
    const double first = transformationMs(ctx, kMercator);
    const double second = transformationMs(ctx, kMercator);
    const double utm = transformationMs(ctx, kUtm);
    proj_context_destroy(ctx);
    std::printf("%.3f %.3f %.3f\n", first, second, utm);
    return 0;
}

struct Timing
{
    std::vector<double> first;
    std::vector<double> second;
    std::vector<double> utm;
};

// Starts this same program with --measure and folder as working directory, waiting at most 60000
// ms; a crash, a non-zero exit or output without three numbers ends the whole run.
void measureIn(const QString& folder, Timing& timing)
{
    const ProgramRun run =
        runCommand(QCoreApplication::applicationFilePath(), {"--measure", folder}, folder,
                   QProcessEnvironment::systemEnvironment(), 60000);
    double first = 0;
    double second = 0;
    double utm = 0;
    if (run.crashed || run.exitCode != 0 ||
        std::sscanf(run.out.constData(), "%lf %lf %lf", &first, &second, &utm) != 3) {
        std::fprintf(stderr, "measurement in %s failed: %s\n", qPrintable(folder),
                     run.err.constData());
        std::exit(1);
    }
    timing.first.push_back(first);
    timing.second.push_back(second);
    timing.utm.push_back(utm);
}

// Sorts a copy; for an even count it takes the upper middle, so 4 values give the one at index 2.
// runs is at least 1, so values is never empty.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double minimum(const std::vector<double>& values)
{
    return *std::min_element(values.begin(), values.end());
}

void report(const char* name, const Timing& timing)
{
    std::printf("%-10s %7.2f (%6.2f)   %7.2f (%6.2f)   %7.2f (%6.2f)\n", name, median(timing.first),
                minimum(timing.first), median(timing.second), minimum(timing.second),
                median(timing.utm), minimum(timing.utm));
}

// The database PROJ finds by itself.
std::string installedDatabase()
{
    PJ_CONTEXT* ctx = proj_context_create();
    const char* path = proj_context_get_database_path(ctx);
    // An empty string when PROJ reports no path; the copy in main then fails and the program exits
    // with 1.
    std::string result = path ? path : "";
    proj_context_destroy(ctx);
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    // Tested before QCoreApplication is made, so the child only measures.
    if (argc == 3 && std::string(argv[1]) == "--measure")
        return measure(argv[2]);
    QCoreApplication app(argc, argv);
    const std::string source = argc > 1 ? argv[1] : installedDatabase();
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 11;

    QTemporaryDir work;
    // Two folders holding a proj.db each, one copied unchanged and one made by zendel-projdb; each
    // measurement searches one of them.
    const QString original = work.filePath("original");
    const QString prepared = work.filePath("prepared");
    if (!work.isValid() || !QDir().mkpath(original) || !QDir().mkpath(prepared) ||
        !QFile::copy(QString::fromStdString(source), original + "/proj.db")) {
        std::fprintf(stderr, "cannot copy %s into a temporary folder\n", source.c_str());
        return 1;
    }
    const ProgramRun preparing =
        runCommand(ZENDEL_PROJDB_PATH, {QString::fromStdString(source), prepared + "/proj.db"},
                   work.path(), QProcessEnvironment::systemEnvironment(), 60000);
    if (preparing.crashed || preparing.exitCode != 0) {
        std::fprintf(stderr, "zendel-projdb failed: %s\n", preparing.err.constData());
        return 1;
    }

    std::printf("%s, %d runs each; ms, median (minimum):\n", source.c_str(), runs);
    std::printf("%-10s %-18s %-18s %s\n", "database", "first, Mercator", "second, Mercator",
                "third, UTM 32N");
    Timing originalTiming;
    Timing preparedTiming;
    // The two databases alternate within each run, so slow changes in the machine's load affect
    // both alike.
    for (int i = 0; i < runs; ++i) {
        measureIn(original, originalTiming);
        measureIn(prepared, preparedTiming);
    }
    // Each column prints the median first, then the minimum, in milliseconds.
    report("installed", originalTiming);
    report("prepared", preparedTiming);
    return 0;
}
