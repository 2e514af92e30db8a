// scripts/install-data run as a process on a data root of its own: what it
// does with the data folder's "proj.db" as it finds it, once and again.
#include "support/datafolder.h"
#include "support/programrun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace zendel::testsupport;

namespace {

ProgramRun installData(const QString& root)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("ZENDEL_BUILD_DIR", QFileInfo(ZENDEL_PROJDB_PATH).path());
    return runCommand("bash", {ZENDEL_SOURCE_DIR "/scripts/install-data", root}, root, environment,
                      120000);
}

bool isPrepared(const QString& path)
{
    return runCommand(ZENDEL_PROJDB_PATH, {"--is-prepared", path}, QDir::tempPath(),
                      QProcessEnvironment::systemEnvironment(), 60000)
               .exitCode == 0;
}

// The database the script prepares: the system's, as pkg-config names it.
QString systemDatabase()
{
    const ProgramRun run =
        runCommand("pkg-config", {"--variable=datadir", "proj"}, QDir::tempPath(),
                   QProcessEnvironment::systemEnvironment(), 10000);
    const QString folder = QString::fromUtf8(run.out).trimmed();
    return (folder.isEmpty() ? QStringLiteral("/usr/share/proj") : folder) + "/proj.db";
}

struct stat fileStatus(const QString& path)
{
    struct stat status = {};
    ::lstat(path.toUtf8().constData(), &status);
    return status;
}

enum class Found
{
    Nothing,
    PlainCopy,   // a copy of the system's, as an earlier set-up made it
    OwnDatabase, // a file someone put there
    LinkToSystem // a link to the system's database
};

struct Start
{
    const char* name;
    Found found;
    bool prepared; // whether the script leaves a prepared database
};

class InstallData : public ::testing::TestWithParam<Start>
{
};

TEST_P(InstallData, PreparesOnlyThePlainCopyAndChangesNothingWhenRunAgain)
{
    const Start& start = GetParam();
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString setupFolder = root.filePath("Valdren/zorb/proj4");
    const QString database = setupFolder + "/proj.db";
    ASSERT_TRUE(QDir().mkpath(setupFolder));
    const QByteArray own = "a database of someone's own";
    switch (start.found) {
    case Found::Nothing:
        break;
    case Found::PlainCopy:
        ASSERT_TRUE(QFile::copy(systemDatabase(), database));
        break;
    case Found::OwnDatabase:
        writeBytes(database, own);
        break;
    case Found::LinkToSystem:
        ASSERT_TRUE(QFile::link(systemDatabase(), database));
        break;
    }

    const ProgramRun first = installData(root.path());
    ASSERT_FALSE(first.crashed);
    ASSERT_EQ(first.exitCode, 0) << first.err.constData();
    EXPECT_EQ(isPrepared(database), start.prepared);
    if (start.found == Found::OwnDatabase) {
        EXPECT_EQ(readAll(database), own);
    }
    if (start.found == Found::LinkToSystem) {
        EXPECT_TRUE(QFileInfo(database).isSymLink());
    }
    if (start.prepared) {
        EXPECT_EQ(fileStatus(database).st_mode & 07777, 0644u);
        EXPECT_EQ(QDir(setupFolder).entryList(QDir::Files | QDir::Hidden),
                  (QStringList{"Mercator.projsetup", "proj.db"}));
    }

    const QByteArray bytes = readAll(database);
    const ino_t file = fileStatus(database).st_ino;
    const ProgramRun again = installData(root.path());
    ASSERT_EQ(again.exitCode, 0) << again.err.constData();
    EXPECT_FALSE(again.out.contains("proj.db")) << again.out.constData();
    EXPECT_EQ(fileStatus(database).st_ino, file);
    EXPECT_EQ(readAll(database), bytes);
}

const Start kStarts[] = {
    {"Nothing", Found::Nothing, true},
    {"PlainCopy", Found::PlainCopy, true},
    {"OwnDatabase", Found::OwnDatabase, false},
    {"LinkToSystem", Found::LinkToSystem, false},
};

INSTANTIATE_TEST_SUITE_P(Found, InstallData, ::testing::ValuesIn(kStarts),
                         [](const ::testing::TestParamInfo<Start>& startCase) {
                             return std::string(startCase.param.name);
                         });

} // namespace
