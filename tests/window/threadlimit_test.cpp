// The window when the system allows no more threads: the import ends with a
// clear message and lets go of its grid folder.
#include "support/datafolder.h"
#include "support/otheruser.h"
#include "windowfixture.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using zendel::testsupport::OtherUser;

// Runs the helper program as a separate user, whom a limit on threads binds; the test is skipped
// when no such user can be used.
TEST(WindowThreadLimitTest, AFailedThreadStartFreesTheEngineAndItsFolderLock)
{
    const OtherUser user;
    if (!user.unusableReason().isEmpty())
        GTEST_SKIP() << user.unusableReason().toStdString();
    const zendel::testsupport::TestDataFolder data;
    const QTemporaryDir work;
    const QString raw = work.path() + "/raw";
    QDir().mkpath(raw);
    writeRawFile(raw + "/one.zendel", 58.90, 5.20, 10);
    const QString grid = work.path() + "/grids/Line1";
    // The other user must be able to write the working folder and the data root.
    OtherUser::openToEveryone(work.path());
    OtherUser::openToEveryone(data.root());

    QProcessEnvironment environment = zendel::testsupport::environmentWithProgramData(data.root());
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    const zendel::testsupport::ProgramRun run =
        user.runCommand(ZENDEL_THREAD_LIMIT_IMPORT, {raw, grid}, work.path(), environment);
    ASSERT_FALSE(run.crashed) << run.err.constData();
    // Exit code 0 means the helper got past each limit step and printed both results.
    ASSERT_EQ(run.exitCode, 0) << run.out.constData() << run.err.constData();
    EXPECT_TRUE(
        run.out.contains("window: ERROR: The gridding thread cannot be started, can't continue!\n"))
        << run.out.constData();
    // A second import into the same grid folder is accepted, so the failed start did not keep the
    // folder held.
    EXPECT_TRUE(run.out.contains("other import: accepted\n")) << run.out.constData();
}
