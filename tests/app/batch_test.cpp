// Batch imports by the real program: file list, projection choice, output
// folder, engine parameters, the console transcript, exit status and the log.
#include "batchrun.h"
#include "support/rawdata.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace zendel::testsupport;

// Runs that must stop with exit status 1. Each test checks the message that ends the output, and
// whether the output folder was made before the failure.
class BatchFailureTest : public BatchRunTest
{
};

// Every selection fault is caught before anything is written. No output folder exists afterwards.
TEST_F(BatchFailureTest, SelectionFaultsEndTheRunWithNothingSetUp)
{
    // The cases need an empty folder, a folder whose only raw file sits one level down beside a
    // text file, and a raw file given where a folder is expected.
    QDir(m_work.path()).mkpath("empty");
    QDir(m_work.path()).mkpath("others/sub");
    writeRaw("others/notes.txt", "text");
    writeRaw("others/sub/deep.zendel", surveyLine(kNorthSeaLatitude, kNorthSeaLongitude, 3));
    writeRaw("afile.zendel", surveyLine(kNorthSeaLatitude, kNorthSeaLongitude, 3));

    struct Case
    {
        std::vector<std::string> arguments;
        QByteArray expected;
    };
    // The second case shows that folder mode does not look into subfolders: others/sub/deep.zendel
    // is not found. A plain file given with -d counts as a missing folder. With neither -d nor -f,
    // nothing is selected.
    const std::vector<Case> cases = {
        {{"-d", "empty", "-o", "out"}, "\nError: empty No files in directory.\n"},
        {{"-d", "others", "-o", "out"}, "\nError: others No files to process found in directory. "},
        {{"-o", "out"}, "\nError: No directory or file to process has been set. "},
        {{"-d", "missing", "-o", "out"}, "\nError: missing Raw data directory does not exist.\n"},
        {{"-d", "afile.zendel", "-o", "out"},
         "\nError: afile.zendel Raw data directory does not exist.\n"},
        {{"-f", "missing.zendel", "-o", "out"},
         "\nError: missing.zendel Raw data file does not exist.\n"},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE tags each failure with the case's expected text, since the loop has no
        // other name for the case.
        SCOPED_TRACE(c.expected.constData());
        const ProgramRun result = run(c.arguments);
        EXPECT_FALSE(result.crashed);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(afterSummary(result.out), c.expected);
        EXPECT_FALSE(QFileInfo::exists(workPath("out")));
    }
    // None of these texts is logged.
    EXPECT_FALSE(m_data.logText().contains("Error"));
}

// An output folder given as an empty string stops the run before the ready line. Unlike the
// selection faults, its message has no trailing newline, and it is not logged either.
TEST_F(BatchFailureTest, EmptyOutputFolderEndsAtOnce)
{
    writeRaw("raw/a.zendel", surveyLine(kNorthSeaLatitude, kNorthSeaLongitude, 3));
    const ProgramRun result = run({"-d", "raw", "-o", ""});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(afterSummary(result.out), "\nError: No output directory has been set.");
    EXPECT_FALSE(m_data.logText().contains("Error"));
}

// With the default utmauto projection, the zone comes from the first file. When that file yields
// no usable position, the run stops after the ready line and before the output folder is made.
TEST_F(BatchFailureTest, UtmAutoWithoutPositionEndsBeforeTheOutputFolder)
{
    struct Case
    {
        std::string bytes;
        QByteArray readerMessage;
    };
    // Three first files yield no zone. The third is cut short inside a datagram, so the reader
    // prints its own error line between the ready line and the fault. The other two add nothing
    // there.
    const std::vector<Case> cases = {
        {datagram(64) + positionDatagram(60, 5, 0), ""},
        {positionDatagram(-1.0, 5.0), ""},
        {datagramHead(100, 20), "Error <utmauto> handling: Can't read all data for datagram.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.readerMessage.constData());
        // Each case overwrites the same file, so the folder always holds just this one. The
        // returned path is the one that the final message names.
        const QString path = writeRaw("raw/first.zendel", c.bytes);
        const ProgramRun result = run({"-d", "raw", "-o", "out"});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(afterSummary(result.out), "\nReady to import 1 file from " +
                                                workPath("raw").toUtf8() + c.readerMessage +
                                                "\nError: No position found in " + path.toUtf8() +
                                                ", cannot detect the UTM zone.\n");
        EXPECT_FALSE(QFileInfo::exists(workPath("out")));
    }
    // Unlike the selection faults, this one is logged. One check after the loop covers all three
    // runs against the same log.
    EXPECT_TRUE(m_data.logText().contains("cannot detect the UTM zone."));
}

// A projection text other than the auto and Mercator keywords is parsed as an explicit UTM zone.
// Each malformed one stops the run before the output folder exists, with a message that is both
// printed and logged.
TEST_F(BatchFailureTest, ExplicitUtmFaultsEndAtOnceAndAreLogged)
{
    writeRaw("raw/a.zendel", surveyLine(kNorthSeaLatitude, kNorthSeaLongitude, 3));
    struct Case
    {
        std::string proj;
        const char* check;
    };
    // "UTMAUTO" fails on the hemisphere, so the auto keyword matches only in lower case, while the
    // UTM prefix is accepted in either case. The last letter is checked as the hemisphere before
    // the zone is read, so "utm32" fails there. Zones 0 and 61, and "3x2", fail as numbers.
    const std::vector<Case> cases = {
        {"Mercator", "Missing 'UTM' at start"}, {"", "Missing 'UTM' at start"},
        {"ut", "Missing 'UTM' at start"},       {"UTMAUTO", "Hemisphere is not legal"},
        {"utm32", "Hemisphere is not legal"},   {"utmN", "Zone not legal"},
        {"utm0N", "Zone number not legal"},     {"utm61S", "Zone number not legal"},
        {"utm3x2N", "Zone number not legal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.proj);
        const ProgramRun result = run({"-d", "raw", "-o", "out", "-p", c.proj});
        // The message repeats the projection text and a period, then the failed check. For "utm0N"
        // it ends "Error: utm0N. Zone number not legal, faulty UTM projection input argument.",
        // and for an empty text it starts "Error: . Missing".
        const QByteArray message = "\nError: " + QByteArray::fromStdString(c.proj) + ". " +
                                   c.check + ", faulty UTM projection input argument.";
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_TRUE(afterSummary(result.out).endsWith(message)) << result.out.constData();
        EXPECT_FALSE(QFileInfo::exists(workPath("out")));
        EXPECT_TRUE(m_data.logText().contains(message));
    }
}

// A zero cell size is refused only after the projection set-up has been copied. The ready line is
// printed and orb_projv6.txt exists in the output folder before the run stops.
TEST_F(BatchFailureTest, ZeroCellSizeEndsAfterTheSetUpCopy)
{
    writeRaw("raw/a.zendel", surveyLine(kNorthSeaLatitude, kNorthSeaLongitude, 3));
    const ProgramRun result = run({"-d", "raw", "-o", "out", "-s", "0", "-p", "merc"});
    const QByteArray message = "\nError: Cell size 0cm is illegal, faulty input argument.";
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(afterSummary(result.out),
              "\nReady to import 1 file from " + workPath("raw").toUtf8() + message);
    EXPECT_TRUE(QFileInfo(workPath("out/orb_projv6.txt")).isFile());
    EXPECT_TRUE(m_data.logText().contains(message));
}

// A tide file that does not exist passes the command line and is listed among the parameters. It
// is refused only when the grid parameters are set, so the Process folder is never made.
TEST_F(BatchFailureTest, RefusedGridParametersEndAtOnce)
{
    writeRaw("raw/a.zendel", surveyLine(kNorthSeaLatitude, kNorthSeaLongitude, 3));
    const ProgramRun result = run({"-d", "raw", "-o", "out", "-p", "merc", "-t", "missing.tide"});
    const QByteArray message = "\nError: Failed at setGridParameters, terminating";
    EXPECT_EQ(result.exitCode, 1);
    const QByteArray tail = afterSummary(result.out);
    EXPECT_TRUE(tail.contains("\tstrTideFile = missing.tide\n"));
    EXPECT_TRUE(tail.endsWith(message)) << tail.constData();
    EXPECT_FALSE(QFileInfo::exists(workPath("out/Process")));
    EXPECT_TRUE(m_data.logText().contains(message));
}

// With the Mercator set-up gone from the data folder's set-up store, there is nothing to copy. The
// run stops before the parameter listing.
TEST_F(BatchFailureTest, MissingSetUpInTheOutputFolderEndsAtOnce)
{
    writeRaw("raw/a.zendel", surveyLine(kNorthSeaLatitude, kNorthSeaLongitude, 3));
    ASSERT_TRUE(QFile::remove(m_data.setupFolder() + "/Mercator.projsetup"));
    const ProgramRun result = run({"-d", "raw", "-o", "out", "-p", "merc"});
    const QByteArray message = "\nError: No projection set-up in the output folder, terminating";
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(afterSummary(result.out).endsWith(message)) << result.out.constData();
    EXPECT_FALSE(result.out.contains("Setting the following"));
    EXPECT_TRUE(m_data.logText().contains(message));
}

class BatchSelectionTest : public BatchRunTest
{
};

// Folder mode takes files ending in zendel in any case. It leaves out hidden files, other suffixes
// and folders named like raw files, and grids the rest oldest first. The third writeRaw argument
// sets the age: b (30) comes before A (20) and c (10). The -f option is ignored when -d is given.
TEST_F(BatchSelectionTest, FolderModeTakesZendelFilesOldestFirstWhateverTheirCase)
{
    writeRaw("raw/b.zendel", surveyLine(kNorthSeaLatitude, kNorthSeaLongitude, 2), 30);
    writeRaw("raw/A.ZENDEL", surveyLine(kNorthSeaLatitude, kNorthSeaLongitude, 2), 20);
    writeRaw("raw/c.Zendel", surveyLine(kNorthSeaLatitude, kNorthSeaLongitude, 2), 10);
    writeRaw("raw/.hidden.zendel", surveyLine(kNorthSeaLatitude, kNorthSeaLongitude, 2), 40);
    writeRaw("raw/other.all", surveyLine(kNorthSeaLatitude, kNorthSeaLongitude, 2), 50);
    QDir(m_work.path()).mkpath("raw/folder.zendel");

    const ProgramRun result = run({"-d", "raw", "-f", "ignored.zendel", "-o", "out"});
    EXPECT_EQ(result.exitCode, 0);
    const QByteArray out = afterSummary(result.out);
    // The count of 3 shows that the hidden file, other.all and the folder were all left out.
    EXPECT_TRUE(
        out.startsWith("\nReady to import 3 files from " + workPath("raw").toUtf8() + "\n"));
    const int b = out.indexOf("Gridding file 1 of 3 (file size 0 KB):  b.zendel\n");
    const int a = out.indexOf("Gridding file 2 of 3 (file size 0 KB):  A.ZENDEL\n");
    const int c = out.indexOf("Gridding file 3 of 3 (file size 0 KB):  c.Zendel\n");
    // indexOf gives -1 for a missing line, so b > 0 also proves that b's line is present. The
    // chain of comparisons proves the same for a and c.
    EXPECT_TRUE(b > 0 && a > b && c > a) << out.constData();
}

// With -f, the ready line names the file's folder as an absolute path. The engine, however, gets
// the path as typed, relative to the working folder.
TEST_F(BatchSelectionTest, SingleFileModeKeepsARelativePathAsTyped)
{
    writeRaw("raw/one.zendel", surveyLine(kNorthSeaLatitude, kNorthSeaLongitude, 5));
    const ProgramRun result = run({"-f", "raw/one.zendel", "-o", "out", "-p", "merc"});
    EXPECT_EQ(result.exitCode, 0);
    const QByteArray out = afterSummary(result.out);
    // No zone line comes between the ready line and the parameters, because merc is given.
    EXPECT_TRUE(out.startsWith("\nReady to import 1 file from " + workPath("raw").toUtf8() +
                               "\nSetting the following ge params :"))
        << out.constData();
    EXPECT_TRUE(out.contains("\nGridding file 1 of 1 (file size 1 KB):  one.zendel\n"));
    // The engine found the file by its relative path: the grid holds its positions.
    EXPECT_FALSE(filesIn(workPath("out"), "out_*.tif").isEmpty());
}

class BatchProjectionTest : public BatchRunTest
{
};

// Both projection texts select Mercator with no zone lookup, and each copies the same set-up into
// the output folder.
TEST_F(BatchProjectionTest, MercSelectsTheMercatorSetUp)
{
    writeRaw("raw/a.zendel", surveyLine(kNorthSeaLatitude, kNorthSeaLongitude, 3));
    for (const char* proj : {"merc", "utmautomerc"}) {
        SCOPED_TRACE(proj);
        // The folder is removed first, because a set-up already there would be kept in place of
        // the one chosen.
        QDir(workPath("out")).removeRecursively();
        const ProgramRun result = run({"-d", "raw", "-o", "out", "-p", proj});
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_FALSE(result.out.contains("Detected UTM zone"));
        EXPECT_EQ(readAll(workPath("out/orb_projv6.txt")),
                  setupText("+proj=merc +units=cm +ellps=WGS84"));
    }
}

// The zone comes from the older file, not from the first name. first.zendel (20) is older than
// second.zendel, whose position at longitude 100 would give zone 47. For 18.4, floor((18.4 + 180)
// / 6) + 1 = 34, and the negative latitude gives S.
TEST_F(BatchProjectionTest, UtmAutoDetectsTheZoneOfTheFirstFile)
{
    struct Case
    {
        double latitude;
        double longitude;
        const char* zoneLine;
        const char* setupName;
        const char* definition;
    };
    const std::vector<Case> cases = {
        {kNorthSeaLatitude, kNorthSeaLongitude, "\nDetected UTM zone: UTM32N", "UTM32N",
         "+proj=utm +zone=32 +north +approx +units=cm +ellps=WGS84"},
        {-33.9, 18.4, "\nDetected UTM zone: UTM34S", "UTM34S",
         "+proj=utm +zone=34 +south +approx +units=cm +ellps=WGS84"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zoneLine);
        // Both folders are cleared so that neither a file nor a set-up from the previous case
        // takes part.
        QDir(workPath("raw")).removeRecursively();
        QDir(workPath("out")).removeRecursively();
        // A non-position datagram comes first, so the zone must come from the position after it.
        writeRaw("raw/first.zendel", datagram(80) + surveyLine(c.latitude, c.longitude, 3), 20);
        writeRaw("raw/second.zendel", surveyLine(10.0, 100.0, 3), 10);
        const ProgramRun result = run({"-d", "raw", "-o", "out"});
        EXPECT_EQ(result.exitCode, 0);
        const QByteArray out = afterSummary(result.out);
        EXPECT_TRUE(out.startsWith("\nReady to import 2 files from " + workPath("raw").toUtf8() +
                                   c.zoneLine + "\nSetting the following"))
            << out.constData();
        // The zone's set-up is written into the data folder's set-up store under its name, and the
        // same text is copied into the output folder.
        EXPECT_EQ(readAll(m_data.setupFolder() + "/" + c.setupName + ".projsetup"),
                  setupText(c.definition));
        EXPECT_EQ(readAll(workPath("out/orb_projv6.txt")), setupText(c.definition));
        EXPECT_TRUE(m_data.logText().contains(c.zoneLine));
    }
}

// Explicit zones are read leniently: "utm-5N" as zone 5, "utm060N" as 60 with its leading zero,
// and "Utm1s" with a lower-case hemisphere. A valid zone far from the survey is still accepted;
// the run fails only later, when no position projects.
TEST_F(BatchProjectionTest, ExplicitUtmTextsNameZoneAndHemisphere)
{
    writeRaw("raw/a.zendel", surveyLine(kNorthSeaLatitude, kNorthSeaLongitude, 3));
    struct Case
    {
        const char* proj;
        const char* definition;
        // A zone far from the survey projects none of its positions: the run
        // makes no grid and fails.
        bool projects;
    };
    const std::vector<Case> cases = {
        {"utm32n", "+proj=utm +zone=32 +north +approx +units=cm +ellps=WGS84", true},
        {"UTM33S", "+proj=utm +zone=33 +south +approx +units=cm +ellps=WGS84", true},
        {"utm-5N", "+proj=utm +zone=5 +north +approx +units=cm +ellps=WGS84", false},
        {"utm060N", "+proj=utm +zone=60 +north +approx +units=cm +ellps=WGS84", false},
        {"Utm1s", "+proj=utm +zone=1 +south +approx +units=cm +ellps=WGS84", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.proj);
        QDir(workPath("out")).removeRecursively();
        const ProgramRun result = run({"-d", "raw", "-o", "out", "-p", c.proj});
        EXPECT_EQ(result.exitCode, c.projects ? 0 : 1);
        EXPECT_EQ(result.err.contains("no usable position in the raw files could be projected"),
                  !c.projects)
            << result.err.constData();
        EXPECT_FALSE(result.out.contains("Detected UTM zone"));
        // The set-up is copied before gridding, so it is present even for the zones whose runs
        // fail.
        EXPECT_EQ(readAll(workPath("out/orb_projv6.txt")), setupText(c.definition));
    }
}

// An orb_projv6.txt already in the output folder is kept and used instead of the one -p would
// choose. The file is unchanged, and the mosaic is Transverse Mercator rather than Mercator.
TEST_F(BatchProjectionTest, AnExistingSetUpInTheOutputFolderWins)
{
    writeRaw("raw/a.zendel", surveyLine(kNorthSeaLatitude, kNorthSeaLongitude, 3));
    const QByteArray own = setupText("+proj=utm +zone=33 +north +units=cm +ellps=WGS84");
    QDir(m_work.path()).mkpath("out");
    writeFile(workPath("out/orb_projv6.txt").toStdString(), own.toStdString());

    const ProgramRun result = run({"-d", "raw", "-o", "out", "-p", "merc"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(readAll(workPath("out/orb_projv6.txt")), own);
    const QStringList prj = filesIn(workPath("out"), "*.vrt");
    ASSERT_FALSE(prj.isEmpty());
    const QByteArray wkt = readAll(workPath("out/" + prj.first()));
    EXPECT_TRUE(wkt.contains("Transverse Mercator")) << wkt.constData();
}

TEST_F(BatchProjectionTest, UtmAutoWithoutPositionGridsWithTheOutputFolderSetUp)
{
    // The first file has no usable position, the second has three: the
    // folder's own set-up is the one used, so no zone is needed.
    writeRaw("raw/a.zendel", datagram(64) + positionDatagram(60, 5, 0), 20);
    writeRaw("raw/b.zendel", surveyLine(kNorthSeaLatitude, kNorthSeaLongitude, 3), 10);
    const QByteArray own = setupText("+proj=utm +zone=33 +north +units=cm +ellps=WGS84");
    QDir(m_work.path()).mkpath("out");
    writeFile(workPath("out/orb_projv6.txt").toStdString(), own.toStdString());

    const ProgramRun result = run({"-d", "raw", "-o", "out"});
    EXPECT_EQ(result.exitCode, 0) << result.out.constData();
    EXPECT_FALSE(result.out.contains("Error")) << result.out.constData();
    EXPECT_FALSE(result.out.contains("Detected UTM zone"));
    // The output ends with the finish line, so nothing reported after gridding.
    EXPECT_TRUE(result.out.endsWith("Batch mode gridding finished\n")) << result.out.constData();
    EXPECT_EQ(readAll(workPath("out/orb_projv6.txt")), own);
    // Three lines in the track, as many as b's positions, so a contributes none.
    EXPECT_EQ(readAll(workPath("out/out_track.csv")).count('\n'), 3);
    const QStringList mosaic = filesIn(workPath("out"), "*.vrt");
    ASSERT_FALSE(mosaic.isEmpty());
    const QByteArray wkt = readAll(workPath("out/" + mosaic.first()));
    EXPECT_TRUE(wkt.contains("Transverse Mercator")) << wkt.constData();
}

class BatchParameterTest : public BatchRunTest
{
};

// The requested cell count is raised to the next of 128, 256 and 512, and capped at 512: 0 gives
// 128, 129 gives 256, and both 257 and 65535 give 512. CellSize 100 is the value used when -s is
// not given.
TEST_F(BatchParameterTest, CellCountIsRaisedToTheNextProcessingGrid)
{
    writeRaw("raw/a.zendel", surveyLine(kNorthSeaLatitude, kNorthSeaLongitude, 3));
    const std::vector<std::pair<std::string, int>> cases = {
        {"0", 128}, {"128", 128}, {"129", 256}, {"256", 256}, {"257", 512}, {"65535", 512}};
    for (const auto& [numCell, cells] : cases) {
        SCOPED_TRACE(numCell);
        const ProgramRun result = run({"-d", "raw", "-o", "out", "-p", "merc", "-n", numCell});
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_TRUE(result.out.contains("\tCellSize = 100, NoCells = " + QByteArray::number(cells) +
                                        ", newGrid = 1\n"));
    }
}

// The survey name is what follows the last forward slash of -o. A trailing slash gives an empty
// name, and the grid files then take the "grid" prefix. A backslash is not a separator, so it
// stays in the name.
TEST_F(BatchParameterTest, SurveyNameIsTheLastSlashSeparatedField)
{
    writeRaw("raw/a.zendel", surveyLine(kNorthSeaLatitude, kNorthSeaLongitude, 3));
    struct Case
    {
        std::string outdir;
        QByteArray surveyName;
        QString gridFolder;
        QString gridPattern;
    };
    const std::vector<Case> cases = {
        {"grids/North Sea", "North Sea", "grids/North Sea", "North Sea_*.tif"},
        {"grids/Trailing/", "", "grids/Trailing", "grid_*.tif"},
        {"back\\slash", "back\\slash", "back\\slash", "back\\slash_*.tif"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outdir);
        const ProgramRun result = run({"-d", "raw", "-o", c.outdir, "-p", "merc"});
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_TRUE(result.out.contains("\tsurveyName = " + c.surveyName + "\n"));
        EXPECT_FALSE(filesIn(workPath(c.gridFolder), c.gridPattern).isEmpty());
    }
}

class BatchRunOutputTest : public BatchRunTest
{
};

// The transcript pins every line. Arguments are listed alphabetically, with those not given marked
// "(default)" and an empty tide shown as "". The requested 200 cells become 256. The finish line
// follows the completing line with no newline between them.
TEST_F(BatchRunOutputTest, CompleteConsoleTranscriptOfASuccessfulRun)
{
    writeRaw("raw/line1.zendel", surveyLine(kNorthSeaLatitude, kNorthSeaLongitude, 20), 20);
    writeRaw("raw/line2.zendel", surveyLine(kNorthSeaLatitude, kNorthSeaLongitude + 0.001, 10), 10);
    const ProgramRun result =
        run({"-d", "raw", "-o", "grids/Survey", "-s", "50", "-n", "200", "-t", ""});
    EXPECT_FALSE(result.crashed);
    EXPECT_EQ(result.exitCode, 0);
    const QByteArray expected = "\n" + programPath().toUtf8() +
                                ": Batch mode\n"
                                "Program arguments (in alphabetical order):\n\n"
                                "> cellSize=50\n"
                                "> geoid(default)=\"\"\n"
                                "> numCell=200\n"
                                "> outdir=grids/Survey\n"
                                "> proj(default)=utmauto\n"
                                "> rawDir=raw\n"
                                "> tide=\"\"\n"
                                "\nReady to import 2 files from " +
                                workPath("raw").toUtf8() +
                                "\nDetected UTM zone: UTM32N"
                                "\nSetting the following ge params :\n"
                                "\tCellSize = 50, NoCells = 256, newGrid = 1\n"
                                "\tsurveyName = Survey\n"
                                "\tsurvey_idx = 0\n"
                                "\tstrGridPath = grids/Survey\n"
                                "\tstrTideFile = \n"
                                "\tstrGeoidFile = \n"
                                "\nGridding file 1 of 2 (file size 2 KB):  line1.zendel"
                                "\nGridding file 2 of 2 (file size 1 KB):  line2.zendel"
                                "\nCompleting gridding. Please wait.Batch mode gridding finished\n";
    EXPECT_EQ(result.out, expected);
}

// One 200-position line over 128-cell tiles gives tiles matching Survey_*_*.tif and one mosaic,
// Survey.vrt. In Process there is one .pgdp intermediate per tile. The log keeps both the console
// lines and the engine's records.
TEST_F(BatchRunOutputTest, GridsIntermediateFilesAndLogRecordsArePresent)
{
    writeRaw("raw/line1.zendel", surveyLine(kNorthSeaLatitude, kNorthSeaLongitude, 200), 20);
    const ProgramRun result = run({"-d", "raw", "-o", "out/Survey", "-s", "100", "-n", "128"});
    EXPECT_EQ(result.exitCode, 0);
    const QStringList grids = filesIn(workPath("out/Survey"), "Survey_*_*.tif");
    EXPECT_FALSE(grids.isEmpty());
    EXPECT_EQ(filesIn(workPath("out/Survey"), "Survey.vrt").size(), 1);
    EXPECT_EQ(filesIn(workPath("out/Survey/Process"), "Survey_*_*.pgdp").size(), grids.size());

    const QByteArray log = m_data.logText();
    for (const char* record :
         {"ZendelImp", "Start ZendelImp", "Program arguments (in alphabetical order):",
          "Ready to import 1 file from", "Detected UTM zone: UTM32N",
          "Setting the following ge params :", "Gridding file 1 of 1 (file size 23 KB):  line1",
          "Completing gridding. Please wait.", "GridProc", "processFiles - starting",
          "processFiles - finished", "Batch mode gridding finished"})
        EXPECT_TRUE(log.contains(record)) << record;
}

TEST_F(BatchFailureTest, AStandardExceptionDuringSetUpEndsWithStatusOne)
{
    // A data folder that loops on itself: the projection object's test for
    // its default set-up fails with a file-system error, which the entry
    // point reports.
    const QString loopRoot = workPath("loop");
    QDir(m_work.path()).mkpath("loop/Valdren");
    // The link named zorb points at itself, so no path through it can be resolved.
    ASSERT_TRUE(QFile::link("zorb", loopRoot + "/Valdren/zorb"));
    writeRaw("raw/a.zendel", surveyLine(kNorthSeaLatitude, kNorthSeaLongitude, 3));
    QDir(m_work.path()).mkpath("out");
    writeFile(workPath("out/orb_projv6.txt").toStdString(),
              setupText("+proj=merc +units=cm +ellps=WGS84").toStdString());

    // runProgram is used instead of run, so that the program-data root can be set to the looping
    // folder.
    const ProgramRun result = runProgram({"-d", "raw", "-o", "out", "-p", "merc"}, m_work.path(),
                                         environmentWithProgramData(loopRoot));
    EXPECT_FALSE(result.crashed);
    EXPECT_EQ(result.exitCode, 1);
    // The error follows the ready line's folder with no newline between them. The file-system
    // message ends by naming the path through the loop.
    EXPECT_TRUE(afterSummary(result.out)
                    .startsWith("\nReady to import 1 file from " + workPath("raw").toUtf8() +
                                "Error: filesystem error: "))
        << result.out.constData();
    EXPECT_TRUE(result.out.endsWith("/Valdren/zorb/orb_projv6.txt]\n"));
    EXPECT_FALSE(result.out.contains("Setting the following"));
}

// Non-ASCII and space-holding names pass through: å reaches the ready line, the survey name and
// the track file name, and the engine prints no warning.
TEST_F(BatchSelectionTest, ARawFolderWithANonAsciiNameIsImported)
{
    writeRaw("Rå/line 1.zendel", surveyLine(kNorthSeaLatitude, kNorthSeaLongitude, 5));
    const ProgramRun result = run({"-d", "Rå", "-o", "grids/Rå"});
    EXPECT_EQ(result.exitCode, 0) << result.out.constData();
    const QByteArray out = afterSummary(result.out);
    EXPECT_TRUE(out.startsWith("\nReady to import 1 file from " + workPath("Rå").toUtf8() +
                               "\nDetected UTM zone: UTM32N"))
        << out.constData();
    EXPECT_TRUE(out.contains("\nGridding file 1 of 1 (file size 1 KB):  line 1.zendel\n"));
    EXPECT_TRUE(out.contains("\tsurveyName = Rå\n"));
    EXPECT_FALSE(result.err.contains("Meshwright")) << result.err.constData();
    EXPECT_TRUE(QFileInfo(workPath("grids/Rå/Rå_track.csv")).size() > 0);
}
