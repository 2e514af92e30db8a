// Batch imports that meet the limits of the system: too few threads, a grid
// folder that cannot be made or written. Each ends with a clear message and
// status 1, or goes on, but never hangs.
#include "batchrun.h"
#include "support/otheruser.h"
#include "support/rawdata.h"
#include "support/tmpfsmount.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

using namespace zendel::testsupport;

namespace {

// A run that has not ended by then hangs.
constexpr int kDeadlineMs = 60000;

} // namespace

class BatchLimitTest : public BatchRunTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_data.isValid());
        ASSERT_TRUE(m_work.isValid());
    }

    // Runs the program as the other user, who may write the work and data
    // folders, all but the read-only folder of the work folder.
    ProgramRun runAsOtherUser(const std::vector<std::string>& arguments, int threadLimit = 0,
                              const QString& readOnlyFolder = QString())
    {
        OtherUser::openToEveryone(m_work.path());
        OtherUser::openToEveryone(m_data.root());
        if (!readOnlyFolder.isEmpty())
            QFile::setPermissions(workPath(readOnlyFolder), QFile::ReadOwner | QFile::ExeOwner |
                                                                QFile::ReadGroup | QFile::ExeGroup |
                                                                QFile::ReadOther | QFile::ExeOther);
        return m_user.runProgram(toArguments(arguments), m_work.path(),
                                 environmentWithProgramData(m_data.root()), threadLimit,
                                 kDeadlineMs);
    }

    OtherUser m_user;
};

// The libraries start threads of their own before main (log4cplus a pool):
// under fewer the program ends before it writes anything, and how many they
// are differs from machine to machine. The fewest the program starts with
// leave it none for gridding; more let the run go on, on fewer threads.
TEST_F(BatchLimitTest, NoThreadForGriddingEndsTheRunWithStatusOneAndFewThreadsLetItFinish)
{
    if (!m_user.unusableReason().isEmpty())
        GTEST_SKIP() << m_user.unusableReason().toStdString();
    // A small file, gridded on the engine's pool, and one large enough to be
    // read on all cores.
    constexpr int kLargeFilePositions = 80000;
    writeRaw("raw/a.zendel", surveyLine(kNorthSeaLatitude, kNorthSeaLongitude, 50), 20);
    writeRaw("raw/b.zendel",
             surveyLine(kNorthSeaLatitude + 0.01, kNorthSeaLongitude, kLargeFilePositions), 10);
    ASSERT_GE(QFileInfo(workPath("raw/b.zendel")).size(), qint64(8) << 20);
    const QByteArray threadError = "\nError: The gridding thread cannot be started, terminating";
    const auto runUnder = [this](int limit) {
        QDir(workPath("out")).removeRecursively();
        QFile::remove(m_data.logFile());
        return runAsOtherUser({"-d", "raw", "-o", "out"}, limit);
    };

    constexpr int kMostStartUpThreads = 64;
    int fewest = 0;
    ProgramRun refused;
    for (int limit = 1; limit <= kMostStartUpThreads && fewest == 0; ++limit) {
        refused = runUnder(limit);
        if (!refused.crashed || !refused.out.isEmpty())
            fewest = limit;
    }
    ASSERT_NE(fewest, 0) << "the program does not start with " << kMostStartUpThreads << " threads";
    {
        SCOPED_TRACE("at most " + std::to_string(fewest) + " threads, the fewest it starts with");
        EXPECT_FALSE(refused.crashed) << refused.err.constData();
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_TRUE(refused.out.endsWith(threadError)) << refused.out.constData();
        EXPECT_FALSE(refused.out.contains("Gridding file"));
        EXPECT_TRUE(m_data.logText().contains(threadError));
        // The engine went without finishing: nothing of its grid is staged.
        EXPECT_FALSE(QFileInfo::exists(workPath("out/Process/out.building")));
        // What the failed run left in the grid folder does not stand in the
        // way of the next import.
        const ProgramRun again = runAsOtherUser({"-d", "raw", "-o", "out"});
        EXPECT_EQ(again.exitCode, 0) << again.out.constData();
    }

    // From one thread for gridding to more than the import uses.
    for (const int more : {1, 2, 3, 4, 6, 8, 10, 12, 16, 20, 36}) {
        const int limit = fewest + more;
        SCOPED_TRACE("at most " + std::to_string(limit) + " threads");
        const ProgramRun result = runUnder(limit);
        ASSERT_FALSE(result.crashed) << "no end within the deadline, or a crash\n"
                                     << result.out.constData() << result.err.constData();
        // A run that goes on grids every position, on fewer threads.
        EXPECT_EQ(result.exitCode, 0) << result.out.constData() << result.err.constData();
        EXPECT_TRUE(result.out.endsWith("Batch mode gridding finished\n"))
            << result.out.constData();
        EXPECT_EQ(readAll(workPath("out/out_track.csv")).count('\n'), 50 + kLargeFilePositions);
    }
}

TEST_F(BatchLimitTest, AGridFolderThatCannotBeMadeOrWrittenIsNamed)
{
    writeRaw("raw/a.zendel", surveyLine(kNorthSeaLatitude, kNorthSeaLongitude, 3));
    writeRaw("afile", "not a folder");
    QDir(m_work.path()).mkpath("locked");

    struct Case
    {
        const char* name;
        std::string gridFolder;
        QByteArray error;
        bool asOtherUser; // file modes do not bind root
    };
    const Case cases[] = {
        {"below a file", "afile/grids",
         "\nError: The grid folder afile/grids cannot be created: Not a directory", false},
        {"a file", "afile", "\nError: The grid folder afile cannot be created: Not a directory",
         false},
        {"below a folder without write permission", "locked/grids",
         "\nError: The grid folder locked/grids cannot be created: Permission denied", true},
        {"a folder without write permission", "locked",
         "\nError: The grid folder locked cannot be written: Permission denied", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.asOtherUser && !m_user.unusableReason().isEmpty()) {
            std::cout << "skipped: " << m_user.unusableReason().toStdString() << "\n";
            continue;
        }
        QFile::remove(m_data.logFile());
        const ProgramRun result =
            c.asOtherUser ? runAsOtherUser({"-d", "raw", "-o", c.gridFolder}, 0, "locked")
                          : run({"-d", "raw", "-o", c.gridFolder});
        EXPECT_FALSE(result.crashed);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_TRUE(afterSummary(result.out).endsWith(c.error)) << result.out.constData();
        EXPECT_FALSE(result.out.contains("No projection set-up"));
        EXPECT_FALSE(result.out.contains("Setting the following"));
        EXPECT_TRUE(m_data.logText().contains(c.error)) << m_data.logText().constData();
    }
}

TEST_F(BatchLimitTest, AGridFolderOnAReadOnlyFileSystemIsNamed)
{
    writeRaw("raw/a.zendel", surveyLine(kNorthSeaLatitude, kNorthSeaLongitude, 3));
    const QString disk = workPath("disk");
    const TmpfsMount mount(disk, "ro,size=16k");
    if (!mount.mounted())
        GTEST_SKIP() << "a read-only file system cannot be mounted here";

    struct Case
    {
        QString gridFolder;
        const char* what;
    };
    for (const Case& c : {Case{disk + "/grids", "created"}, Case{disk, "written"}}) {
        SCOPED_TRACE(c.gridFolder.toStdString());
        const ProgramRun result = run({"-d", "raw", "-o", c.gridFolder.toStdString()});
        const QByteArray error = "\nError: The grid folder " + c.gridFolder.toUtf8() +
                                 " cannot be " + c.what + ": Read-only file system";
        EXPECT_FALSE(result.crashed);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_TRUE(afterSummary(result.out).endsWith(error)) << result.out.constData();
        EXPECT_TRUE(m_data.logText().contains(error));
    }
}
