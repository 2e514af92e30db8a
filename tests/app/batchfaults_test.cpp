// Batch imports that went wrong or were given odd input: each must end with
// a clear message and the right exit status, never as a quiet success.
#include "batchrun.h"
#include "support/foldersnapshot.h"
#include "support/rawdata.h"
#include "support/tmpfsmount.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <cmath>
#include <csignal>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <optional>
#include <sys/stat.h>

using namespace zendel::testsupport;

namespace {

// The last line of a run whose grids are incomplete. When the engine fails, it follows the finish
// line.
const QByteArray kIncomplete = "\nError: The grids are incomplete, see the warnings above.\n";

// What is wrong with the grid NAME in the folder, empty when it is whole:
// the tiles its mosaic lists are the grid's tiles, each with its
// intermediate file, and nothing of a run is left in the "Process" folder.
QStringList wholeGridFaults(const QString& folder, const QString& name)
{
    // The fault texts are joined by the caller, so an empty result reads as an empty string.
    QStringList faults;
    const QByteArray mosaic = readAll(folder + "/" + name + ".vrt");
    // Only sources marked relativeToVRT="1" are collected, so a tile listed with an absolute path
    // counts as not listed.
    const QRegularExpression source("relativeToVRT=\"1\">([^<]*)</SourceFilename>");
    QStringList listed;
    for (auto it = source.globalMatch(QString::fromUtf8(mosaic)); it.hasNext();)
        listed << it.next().captured(1);
    // Both lists are sorted, so their comparison does not depend on the order in the mosaic or in
    // the folder listing.
    listed.sort();
    if (listed.isEmpty())
        faults << "the mosaic lists no tiles";
    QStringList tiles = filesIn(folder, name + "_*.tif");
    tiles.sort();
    if (tiles != listed)
        faults << "the tiles are not those of the mosaic";
    QStringList intermediates;
    for (const QString& tile : listed)
        intermediates << QString(tile).replace(".tif", ".pgdp");
    if (filesIn(folder + "/Process", name + "_*.pgdp") != intermediates)
        faults << "the intermediate files are not those of the tiles";
    // Any folder left in Process counts as a fault, hidden ones included.
    const QStringList folders =
        QDir(folder + "/Process").entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    if (!folders.isEmpty())
        faults << "left in the Process folder: " + folders.join(", ");
    return faults;
}

} // namespace

class BatchFaultTest : public BatchRunTest
{
};

// A longitude one step below a border must fall in the lower zone. For the step below 6, (lon +
// 180) / 6 is just below 31, floor gives 30, and the zone is 31. Rounding the sum to 186 would
// give 32. For the step below -60 the zone is 20, and for the largest double below 180 it is 60.
TEST_F(BatchFaultTest, ZoneOfALongitudeJustBelowABorderIsTheZoneBelow)
{
    struct Case
    {
        double longitude;
        const char* zoneLine;
        const char* setupName;
    };
    const Case cases[] = {
        {179.99999999999997, "\nDetected UTM zone: UTM60N", "UTM60N.projsetup"},
        {std::nextafter(-60.0, -100.0), "\nDetected UTM zone: UTM20N", "UTM20N.projsetup"},
        {std::nextafter(6.0, 0.0), "\nDetected UTM zone: UTM31N", "UTM31N.projsetup"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zoneLine);
        QDir(workPath("out")).removeRecursively();
        // A latitude of 10 keeps every case in the northern hemisphere. Each case overwrites the
        // same file.
        writeRaw("raw/a.zendel", surveyLine(10.0, c.longitude, 3));
        const ProgramRun result = run({"-d", "raw", "-o", "out"});
        EXPECT_EQ(result.exitCode, 0) << result.out.constData();
        EXPECT_TRUE(result.out.contains(c.zoneLine)) << result.out.constData();
        EXPECT_TRUE(QFileInfo(m_data.setupFolder() + "/" + c.setupName).isFile());
        EXPECT_FALSE(result.out.contains("Error"));
    }
    // No set-up of a zone that does not exist is ever written.
    EXPECT_TRUE(filesIn(m_data.setupFolder(), "UTM61*").isEmpty());
}

// Positions with a NaN latitude, an infinite longitude, latitude 95 or longitude 500 come first.
// All are passed over, and the zone comes from the survey line after them. Only the UTM32N set-up
// is in the store afterwards.
TEST_F(BatchFaultTest, PositionsThatAreNoPlaceOnTheGlobeDoNotChooseTheZone)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    writeRaw("raw/a.zendel", positionDatagram(nan, 5) + positionDatagram(60, inf) +
                                 positionDatagram(95, 5) + positionDatagram(10, 500) +
                                 surveyLine(kNorthSeaLatitude, kNorthSeaLongitude, 3));
    const ProgramRun result = run({"-d", "raw", "-o", "out"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(result.out.contains("\nDetected UTM zone: UTM32N\n")) << result.out.constData();
    EXPECT_EQ(filesIn(m_data.setupFolder(), "UTM*"), QStringList{"UTM32N.projsetup"});
}

// A negative cell size or cell count is not taken as an option. It is reported as a value that
// cannot be converted, after a short option and in the --name=value form alike. Nothing is made.
TEST_F(BatchFaultTest, NegativeNumbersAreValuesThatDoNotConvert)
{
    writeRaw("raw/a.zendel", surveyLine(kNorthSeaLatitude, kNorthSeaLongitude, 3));
    struct Case
    {
        std::vector<std::string> arguments;
        QByteArray message;
    };
    const std::vector<Case> cases = {
        {{"-d", "raw", "-o", "out", "-s", "-5"},
         "Error: the argument ('-5') for option '--cellSize' is invalid\n"},
        {{"-d", "raw", "-o", "out", "--cellSize=-100"},
         "Error: the argument ('-100') for option '--cellSize' is invalid\n"},
        {{"-d", "raw", "-o", "out", "-n", "-1"},
         "Error: the argument ('-1') for option '--numCell' is invalid\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.constData());
        const ProgramRun result = run(c.arguments);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_TRUE(result.out.endsWith(c.message)) << result.out.constData();
        EXPECT_FALSE(QFileInfo::exists(workPath("out")));
    }
}

TEST_F(BatchFaultTest, ARawFileMustBeARegularFile)
{
    QDir(m_work.path()).mkpath("folder.zendel");
    // mkfifo returns 0 on success; the ASSERT ends the test where named pipes cannot be made.
    ASSERT_EQ(mkfifo(workPath("pipe.zendel").toUtf8().constData(), 0600), 0);
    // A folder, a named pipe and a device all exist but are not regular files. Each is reported as
    // a missing raw file.
    for (const std::string file : {"folder.zendel", "pipe.zendel", "/dev/null"}) {
        SCOPED_TRACE(file);
        const ProgramRun result = run({"-f", file, "-o", "out"});
        EXPECT_FALSE(result.crashed);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(afterSummary(result.out), "\nError: " + QByteArray::fromStdString(file) +
                                                " Raw data file does not exist.\n");
        EXPECT_FALSE(QFileInfo::exists(workPath("out")));
    }
}

// The survey name comes from the folder that -o resolves to. "." inside Pier gives Pier, and
// "grids/Pier/.." gives grids. A trailing slash still gives an empty name, even after "./".
TEST_F(BatchFaultTest, AGridFolderEndingInDotsIsNamedAfterTheFolderItResolvesTo)
{
    writeRaw("Harbour/raw/a.zendel", surveyLine(kNorthSeaLatitude, kNorthSeaLongitude, 3));
    QDir(m_work.path()).mkpath("Harbour/grids/Pier");
    struct Case
    {
        QString workingFolder;
        std::string outdir;
        QByteArray surveyName;
        QString gridFolder;
    };
    const Case cases[] = {
        {workPath("Harbour/grids/Pier"), ".", "Pier", workPath("Harbour/grids/Pier")},
        {workPath("Harbour"), "grids/Pier/..", "grids", workPath("Harbour/grids")},
        {workPath("Harbour"), "grids/Pier/./", "", workPath("Harbour/grids/Pier")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outdir);
        const QString raw = workPath("Harbour/raw");
        // -d is absolute, so the raw folder is found from either working folder.
        const ProgramRun result =
            runProgram(toArguments({"-d", raw.toStdString(), "-o", c.outdir, "-p", "merc"}),
                       c.workingFolder, environmentWithProgramData(m_data.root()));
        EXPECT_EQ(result.exitCode, 0) << result.out.constData();
        EXPECT_TRUE(result.out.contains("\tsurveyName = " + c.surveyName + "\n"))
            << result.out.constData();
        // No track is named after "." or "..", as the text of the last field would give.
        EXPECT_TRUE(filesIn(c.gridFolder, ".*_track.csv").isEmpty());
        // An empty survey name falls back to the "grid" prefix, as seen for a trailing slash.
        const QString trackName =
            (c.surveyName.isEmpty() ? QStringLiteral("grid") : QString(c.surveyName)) +
            "_track.csv";
        EXPECT_TRUE(QFileInfo(c.gridFolder + "/" + trackName).isFile());
    }
}

// Three set-ups stop the run before the parameters are set: one with units=cn, one with a line
// that is no definition, and an empty file. No Process folder is made, and -p merc does not
// override them.
TEST_F(BatchFaultTest, ASetUpThatGivesNoTransformationEndsBeforeTheEngineIsSetUp)
{
    writeRaw("raw/a.zendel", surveyLine(kNorthSeaLatitude, kNorthSeaLongitude, 3));
    const QByteArray message =
        "\nError: The projection set-up in the output folder cannot be used, terminating";
    for (const QByteArray& setup : {setupText("+proj=utm +zone=32 +units=cn"),
                                    QByteArray("<ORB_Projection>\r\nbad line\r\n"), QByteArray()}) {
        SCOPED_TRACE(setup.constData());
        QDir(workPath("out")).removeRecursively();
        QDir(m_work.path()).mkpath("out");
        // An empty QByteArray leaves an empty file.
        writeBytes(workPath("out/orb_projv6.txt"), setup);
        const ProgramRun result = run({"-d", "raw", "-o", "out", "-p", "merc"});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_TRUE(result.out.endsWith(message)) << result.out.constData();
        EXPECT_FALSE(result.out.contains("Setting the following"));
        EXPECT_FALSE(QFileInfo::exists(workPath("out/Process")));
        EXPECT_TRUE(m_data.logText().contains(message));
    }
}

// Faults inside the engine let the run reach its finish line. It then ends with the incomplete
// message and status 1, and the Meshwright warnings go to stderr and to the log. a.zendel is
// older, so it is gridded first and b brings the fault.
TEST_F(BatchFaultTest, EngineFailuresEndTheRunWithStatusOne)
{
    const std::string line = surveyLine(kNorthSeaLatitude, kNorthSeaLongitude, 20);
    struct Case
    {
        const char* name;
        std::string secondFile;
        bool trackIsAFolder;
    };
    const Case cases[] = {
        {"a file that ends inside a datagram", line + datagramHead(100, 30), false},
        {"a length running past the end", line + datagramHead(0xFFFFFFFFu, 30) + line, false},
        {"a track file that cannot be written", line, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(workPath("raw")).removeRecursively();
        QDir(workPath("out")).removeRecursively();
        writeRaw("raw/a.zendel", line, 20);
        writeRaw("raw/b.zendel", c.secondFile, 10);
        // A folder at the track file's path leaves the engine no file it can write there.
        if (c.trackIsAFolder)
            QDir(m_work.path()).mkpath("out/out_track.csv");
        const ProgramRun result = run({"-d", "raw", "-o", "out"});
        EXPECT_FALSE(result.crashed);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_TRUE(result.out.endsWith("Batch mode gridding finished\n" + kIncomplete))
            << result.out.constData();
        EXPECT_TRUE(result.err.contains("Meshwright: ")) << result.err.constData();
        const QByteArray log = m_data.logText();
        EXPECT_TRUE(log.contains(kIncomplete.trimmed()));
        // The engine's warnings reach the log too, for a front end without a console.
        EXPECT_TRUE(log.contains("Meshwright: ")) << log.constData();
    }
}

TEST_F(BatchFaultTest, AnEngineWithoutItsGdalModuleGridsOnlyTheProgramsOwnSetups)
{
    // The engine's library alone, without the module that gives it GDAL, as
    // a broken installation would leave it: the set-ups that the program
    // writes need no GDAL, one written by hand cannot be embedded.
    struct Case
    {
        const char* label;
        std::vector<std::string> projection;
        const char* handWrittenSetup; // placed in the grid folder beforehand
        bool complete;
    };
    const Case cases[] = {
        {"UTM zone found from the file", {}, nullptr, true},
        {"Mercator", {"-p", "merc"}, nullptr, true},
        {"Lambert written by hand",
         {},
         "+proj=lcc +lat_1=57 +lat_2=61 +lat_0=59 +lon_0=5 +units=cm +ellps=WGS84",
         false},
    };
    // Only the engine library is copied into lib, and lib is put on LD_LIBRARY_PATH for these
    // runs.
    const QString library = QFileInfo(programPath()).absolutePath() + "/libmeshwright.so";
    QDir(m_work.path()).mkpath("lib");
    ASSERT_TRUE(QFile::copy(library, workPath("lib/libmeshwright.so")));
    writeRaw("raw/a.zendel", surveyLine(kNorthSeaLatitude, kNorthSeaLongitude, 20), 20);
    QProcessEnvironment environment = environmentWithProgramData(m_data.root());
    environment.insert("LD_LIBRARY_PATH", workPath("lib"));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QDir(workPath("out")).removeRecursively();
        if (c.handWrittenSetup != nullptr) {
            QDir(m_work.path()).mkpath("out");
            QFile setup(workPath("out/orb_projv6.txt"));
            ASSERT_TRUE(setup.open(QIODevice::WriteOnly));
            setup.write(setupText(c.handWrittenSetup));
        }
        std::vector<std::string> arguments = {"-d", "raw", "-o", "out"};
        arguments.insert(arguments.end(), c.projection.begin(), c.projection.end());
        const ProgramRun result = runProgram(toArguments(arguments), m_work.path(), environment);
        EXPECT_FALSE(result.crashed);
        // Counts the grid's tiles, its mosaic and its track.
        const QStringList grid = QDir(workPath("out")).entryList({"*.tif", "*.vrt", "*_track.csv"});
        if (c.complete) {
            EXPECT_EQ(result.exitCode, 0) << result.out.constData() << result.err.constData();
            EXPECT_FALSE(result.out.contains("Error")) << result.out.constData();
            EXPECT_FALSE(result.err.contains("Meshwright")) << result.err.constData();
            // The 20-position line fits one tile, so a whole grid is one tile, one mosaic and one
            // track.
            EXPECT_EQ(grid.filter(".tif").size(), 1) << grid.join(' ').toStdString();
            EXPECT_EQ(grid.size(), 3) << grid.join(' ').toStdString();
        } else {
            EXPECT_EQ(result.exitCode, 1);
            EXPECT_TRUE(result.out.endsWith(kIncomplete)) << result.out.constData();
            EXPECT_TRUE(result.err.contains("libmeshwright_geotiff.so")) << result.err.constData();
            // A set-up that cannot be embedded leaves none of these files.
            EXPECT_TRUE(grid.isEmpty()) << grid.join(' ').toStdString();
        }
    }
}

TEST_F(BatchFaultTest, AFullDiskEndsTheRunWithStatusOne)
{
    const QString disk = workPath("disk");
    // A 48 KB tmpfs fills while tiles are written. The test is skipped where such a file system
    // cannot be mounted.
    const TmpfsMount mount(disk, "size=48k");
    if (!mount.mounted())
        GTEST_SKIP() << "a small file system cannot be mounted here";

    // Lines far apart, so that the grid has many tiles.
    std::string bytes;
    // Forty lines, each 0.02 degrees further north and east, spread the survey over many tiles.
    for (int i = 0; i < 40; ++i)
        bytes += surveyLine(kNorthSeaLatitude + 0.02 * i, kNorthSeaLongitude + 0.02 * i, 60);
    writeRaw("raw/a.zendel", bytes);
    const ProgramRun result =
        run({"-d", "raw", "-o", (disk + "/grids").toStdString(), "-n", "128"});
    EXPECT_FALSE(result.crashed);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.out.endsWith("Batch mode gridding finished\n" + kIncomplete))
        << result.out.constData();
}

// In the log, each console line is preceded by the source file, a line number and the full
// signature of the reporting function. The patterns accept any line number, and the message after
// " - " may start with a newline.
TEST_F(BatchFaultTest, DriverRecordsNameThePlaceThatReports)
{
    writeRaw("raw/a.zendel", surveyLine(kNorthSeaLatitude, kNorthSeaLongitude, 3));
    const ProgramRun result = run({"-d", "raw", "-o", "out"});
    ASSERT_EQ(result.exitCode, 0);
    const QString log = QString::fromUtf8(m_data.logText());
    for (
        const char* record :
        {R"(cvdimpproc\.cpp:\d+ void CVDImpProc::reportReady\(const QString&\) - \nReady to import)",
         R"(cvdimpproc\.cpp:\d+ QString CVDImpProc::chooseProjSetup\(const QString&\) - \nDetected UTM zone)",
         R"(cvdimpproc\.cpp:\d+ void CVDImpProc::StartProcessing\(command_args\) - \nSetting the following)",
         R"(cvdimpproc\.cpp:\d+ void CVDImpProc::onFinished\(\) - Batch mode gridding finished)"})
        EXPECT_TRUE(log.contains(QRegularExpression(record))) << record << "\n"
                                                              << log.toStdString();
}

TEST_F(BatchFaultTest, EveryUserLogsIntoTheirOwnStateFolder)
{
    // An installed-style data folder logs under the user's state folder:
    // $XDG_STATE_HOME/zendelimp, or $HOME/.local/state/zendelimp when the variable is unset or
    // empty. It never logs into the data folder.
    TestDataFolder installed(TestDataFolder::Logging::Installed);
    const QString home = workPath("home");
    QDir(m_work.path()).mkpath("home");
    struct Case
    {
        const char* name;
        std::optional<QString> stateHome; // none: unset
        QString logFile;
    };
    const Case cases[] = {
        {"XDG_STATE_HOME set", workPath("state"), workPath("state/zendelimp/zendelimp.log")},
        {"XDG_STATE_HOME unset", std::nullopt, home + "/.local/state/zendelimp/zendelimp.log"},
        // An empty value counts as unset.
        {"XDG_STATE_HOME empty", QString(""), home + "/.local/state/zendelimp/zendelimp.log"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The unset and empty cases share one log file, so it is removed first. A log from the
        // earlier case could otherwise pass the check.
        QFile::remove(c.logFile);
        QProcessEnvironment environment = environmentWithProgramData(installed.root());
        environment.insert("HOME", home);
        // The variable is removed before any insert, so a value from the test's own environment
        // never reaches the run.
        environment.remove("XDG_STATE_HOME");
        if (c.stateHome)
            environment.insert("XDG_STATE_HOME", *c.stateHome);
        const ProgramRun result = runProgram({"-h"}, m_work.path(), environment);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_FALSE(result.err.contains("log4cplus:ERROR")) << result.err.constData();
        EXPECT_TRUE(readAll(c.logFile).contains("Start ZendelImp"));
    }
    EXPECT_FALSE(QFileInfo::exists(installed.dataFolder() + "/zendelimp.log"));
}

// A failed run must leave an earlier complete grid in the same folder untouched. The snapshot
// taken after the good run must equal the one taken after the failing run.
TEST_F(BatchFaultTest, ARunThatIsNotCompleteLeavesTheEarlierGridAsItWas)
{
    const std::string line = surveyLine(kNorthSeaLatitude, kNorthSeaLongitude, 1000);
    const std::string farLine = surveyLine(kNorthSeaLatitude, kNorthSeaLongitude + 0.01, 400);
    struct Case
    {
        const char* name;
        std::vector<std::pair<QString, std::string>> files;
        const char* warning = "Meshwright: ";
    };
    const Case cases[] = {
        {"the only file ends inside a datagram", {{"a.zendel", farLine + datagramHead(100, 30)}}},
        {"a good file and a broken one",
         {{"a.zendel", farLine}, {"b.zendel", line + datagramHead(0xFFFFFFFFu, 30) + line}}},
        // The grid folder's own set-up stands in for the zone that the
        // empty file cannot give.
        {"only an empty file", {{"a.zendel", ""}}, ": no usable position in the raw files\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(workPath("out")).removeRecursively();
        QDir(workPath("raw")).removeRecursively();
        writeRaw("earlier/a.zendel", line);
        ASSERT_EQ(run({"-d", "earlier", "-o", "out", "-n", "128"}).exitCode, 0);
        const FolderSnapshot earlier = snapshot(workPath("out"));
        // More than five tiles, so that a partial overwrite would show in the snapshot.
        ASSERT_GT(filesIn(workPath("out"), "out_*.tif").size(), 5);
        // The files are given ages of 10, 9 and so on, so they are gridded in list order.
        int minutesAgo = 10;
        for (const auto& [name, bytes] : c.files)
            writeRaw("raw/" + name, bytes, minutesAgo--);

        const ProgramRun result = run({"-d", "raw", "-o", "out", "-n", "128"});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_TRUE(result.out.endsWith(kIncomplete)) << result.out.constData();
        EXPECT_TRUE(result.err.contains(c.warning)) << result.err.constData();
        EXPECT_EQ(differences(earlier, snapshot(workPath("out"))), "");
    }
}

TEST_F(BatchFaultTest, AFullDiskLeavesTheEarlierGridAsItWas)
{
    const QString disk = workPath("disk");
    // The 256 KB disk holds the 300-position grid but not the later ten lines of 2000 positions.
    const TmpfsMount mount(disk, "size=256k");
    if (!mount.mounted())
        GTEST_SKIP() << "a small file system cannot be mounted here";
    const std::string grids = (disk + "/grids").toStdString();
    writeRaw("earlier/a.zendel", surveyLine(kNorthSeaLatitude, kNorthSeaLongitude, 300));
    ASSERT_EQ(run({"-d", "earlier", "-o", grids, "-n", "128"}).exitCode, 0);
    const FolderSnapshot earlier = snapshot(disk + "/grids");
    // The survey name is the last field, grids, so the track is grids_track.csv.
    ASSERT_EQ(earlier.count("grids_track.csv"), 1u);

    // A track far larger than the disk, over more tiles.
    std::string bytes;
    for (int i = 0; i < 10; ++i)
        bytes += surveyLine(kNorthSeaLatitude + 0.02 * i, kNorthSeaLongitude, 2000);
    writeRaw("raw/a.zendel", bytes);
    const ProgramRun result = run({"-d", "raw", "-o", grids, "-n", "128"});
    EXPECT_FALSE(result.crashed);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.out.endsWith(kIncomplete)) << result.out.constData();
    EXPECT_EQ(differences(earlier, snapshot(disk + "/grids")), "");
}

TEST_F(BatchFaultTest, AKilledRunLeavesTheEarlierGridAndTheNextRunMakesAWholeOne)
{
    // Lines far apart over many tiles, so that the files and the finishing
    // take long enough for the kill to come in the midst of them.
    const std::string earlierLine = surveyLine(kNorthSeaLatitude, kNorthSeaLongitude, 3000);
    // Three files of 60000 positions, 0.01 degree apart, with ages 10, 9 and 8, so file 0 is
    // gridded first.
    for (int i = 0; i < 3; ++i)
        writeRaw(QStringLiteral("raw/%1.zendel").arg(i),
                 surveyLine(kNorthSeaLatitude, kNorthSeaLongitude + 0.01 * i, 60000), 10 - i);
    const QStringList arguments = toArguments({"-d", "raw", "-o", "out", "-n", "128"});
    struct Case
    {
        const char* moment;
        QByteArray text;
    };
    const Case cases[] = {
        {"while the second file is gridded", "\nGridding file 2 of 3"},
        {"while the grid is completed", "\nCompleting gridding. Please wait."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moment);
        QDir(workPath("out")).removeRecursively();
        writeRaw("earlier/a.zendel", earlierLine);
        ASSERT_EQ(run({"-d", "earlier", "-o", "out", "-n", "128"}).exitCode, 0);
        const FolderSnapshot earlier = snapshot(workPath("out"));

        QProcess process;
        process.setProcessEnvironment(environmentWithProgramData(m_data.root()));
        process.setWorkingDirectory(m_work.path());
        process.start(programPath(), arguments);
        ASSERT_TRUE(process.waitForStarted());
        QByteArray out;
        // Output is read until the marker appears or the process ends. Each read waits up to two
        // minutes.
        while (!out.contains(c.text) && process.state() == QProcess::Running) {
            process.waitForReadyRead(120000);
            out += process.readAllStandardOutput();
        }
        ::kill(pid_t(process.processId()), SIGKILL);
        process.waitForFinished();
        // CrashExit shows that the signal, not a normal end, stopped the process.
        ASSERT_EQ(process.exitStatus(), QProcess::CrashExit) << out.constData();
        // What the killed run left is its own, apart from the earlier grid.
        EXPECT_EQ(differences(earlier, snapshot(workPath("out")), "Process/out.building"), "");

        // The next run must recover on its own. It grids all three files, so the track has 3 ×
        // 60000 = 180000 lines and wholeGridFaults finds nothing.
        const ProgramRun next = run({"-d", "raw", "-o", "out", "-n", "128"});
        EXPECT_EQ(next.exitCode, 0) << next.out.constData();
        EXPECT_EQ(wholeGridFaults(workPath("out"), "out").join("; ").toStdString(), "");
        EXPECT_EQ(readAll(workPath("out/out_track.csv")).count('\n'), 3 * 60000);
    }
}
