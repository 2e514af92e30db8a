// scripts/install-data run as a process on a data root of its own: what it
// does with the data folder's "proj.db" as it finds it, once and again, and
// as the system's database changes; what it does with the other files that
// are there.
#include "projdbcopies.h"
#include "support/datafolder.h"
#include "support/programrun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <ostream>
#include <sys/stat.h>

using namespace zendel::testsupport;

namespace {

// The script as run on this machine, or, given a folder, on a machine whose
// PROJ keeps its data in that folder.
ProgramRun installData(const QString& root, const QString& systemProjFolder = QString())
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("ZENDEL_BUILD_DIR", QFileInfo(ZENDEL_PROJDB_PATH).path());
    if (!systemProjFolder.isEmpty()) {
        // pkg-config tells the script where the system's PROJ data is.
        writeBytes(root + "/proj.pc", "datadir=" + systemProjFolder.toUtf8() +
                                          "\nName: PROJ\nDescription: PROJ\nVersion: 9.1.1\n");
        environment.insert("PKG_CONFIG_PATH", root);
    }
    return runCommand("bash", {ZENDEL_SOURCE_DIR "/scripts/install-data", root}, root, environment,
                      120000);
}

// Whether zendel-projdb prepared the file, from the source as it is now when
// one is given.
bool isPrepared(const QString& path, const QString& source = QString())
{
    QStringList arguments{"--is-prepared", path};
    if (!source.isEmpty())
        arguments << source;
    return runCommand(ZENDEL_PROJDB_PATH, arguments, QDir::tempPath(),
                      QProcessEnvironment::systemEnvironment(), 60000)
               .exitCode == 0;
}

ProgramRun prepare(const QString& source, const QString& destination)
{
    return runCommand(ZENDEL_PROJDB_PATH, {source, destination}, QDir::tempPath(),
                      QProcessEnvironment::systemEnvironment(), 60000);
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
    PlainCopy,              // a copy of the system's, as an earlier set-up made it
    PreparedByEarlierBuild, // prepared, with no record of its source
    PreparedFromAnother,    // prepared from an earlier release of the system's
    OwnDatabase,            // a file someone put there
    OwnProjDatabase,        // a PROJ database that someone put there
    LinkToSystem            // a link to the system's database
};

enum class Outcome
{
    Installed,
    Replaced,
    Kept
};

struct Start
{
    const char* name;
    Found found;
    Outcome outcome;
};

void PrintTo(const Start& start, std::ostream* out)
{
    *out << start.name;
}

class InstallData : public ::testing::TestWithParam<Start>
{
};

TEST_P(InstallData, PreparesAllButSomeonesOwnAndChangesNothingWhenRunAgain)
{
    const Start& start = GetParam();
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString setupFolder = root.filePath("Valdren/zorb/proj4");
    const QString database = setupFolder + "/proj.db";
    ASSERT_TRUE(QDir().mkpath(setupFolder));
    const QString earlierRelease = root.filePath("earlier.db");
    writeEarlierRelease(systemDatabase(), earlierRelease);
    switch (start.found) {
    case Found::Nothing:
        break;
    case Found::PlainCopy:
        ASSERT_TRUE(QFile::copy(systemDatabase(), database));
        break;
    case Found::PreparedByEarlierBuild: {
        ASSERT_EQ(prepare(systemDatabase(), database).exitCode, 0);
        QString reason;
        ASSERT_TRUE(runSql(database, "DROP TABLE zendel_source", reason)) << reason.toStdString();
        break;
    }
    case Found::PreparedFromAnother:
        ASSERT_EQ(prepare(earlierRelease, database).exitCode, 0);
        break;
    case Found::OwnDatabase:
        writeBytes(database, "a database of someone's own");
        break;
    case Found::OwnProjDatabase:
        ASSERT_TRUE(QFile::copy(earlierRelease, database));
        break;
    case Found::LinkToSystem:
        ASSERT_TRUE(QFile::link(systemDatabase(), database));
        break;
    }
    const QByteArray found = readAll(database);

    const ProgramRun first = installData(root.path());
    ASSERT_FALSE(first.crashed);
    ASSERT_EQ(first.exitCode, 0) << first.err.constData();
    EXPECT_TRUE(first.err.isEmpty()) << first.err.constData();
    const bool prepared = start.outcome != Outcome::Kept;
    EXPECT_EQ(isPrepared(database, systemDatabase()), prepared);
    if (start.outcome == Outcome::Kept) {
        EXPECT_EQ(readAll(database), found);
        EXPECT_FALSE(first.out.contains("proj.db")) << first.out.constData();
    }
    if (start.outcome == Outcome::Installed) {
        EXPECT_TRUE(first.out.contains("Installed " + database.toUtf8())) << first.out.constData();
    }
    if (start.outcome == Outcome::Replaced) {
        EXPECT_TRUE(first.out.contains("Replaced " + database.toUtf8())) << first.out.constData();
    }
    if (start.found == Found::LinkToSystem) {
        EXPECT_TRUE(QFileInfo(database).isSymLink());
    }
    if (prepared) {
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
    {"Nothing", Found::Nothing, Outcome::Installed},
    {"PlainCopy", Found::PlainCopy, Outcome::Replaced},
    {"PreparedByEarlierBuild", Found::PreparedByEarlierBuild, Outcome::Replaced},
    {"PreparedFromAnotherRelease", Found::PreparedFromAnother, Outcome::Replaced},
    {"OwnDatabase", Found::OwnDatabase, Outcome::Kept},
    {"OwnProjDatabase", Found::OwnProjDatabase, Outcome::Kept},
    {"LinkToSystem", Found::LinkToSystem, Outcome::Kept},
};

INSTANTIATE_TEST_SUITE_P(Found, InstallData, ::testing::ValuesIn(kStarts),
                         [](const ::testing::TestParamInfo<Start>& startCase) {
                             return std::string(startCase.param.name);
                         });

// The system's database as upgrades change it: each new one is prepared
// once, and a set-up run again with the same one changes nothing, also when
// the system's is itself a prepared one.
TEST(InstallDataAfterUpgrades, PreparesEachNewSystemDatabaseOnce)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString database = root.filePath("Valdren/zorb/proj4/proj.db");
    const QString system = root.filePath("system");
    ASSERT_TRUE(QDir().mkpath(system));
    const QString systemDb = system + "/proj.db";
    const QString earlier = root.filePath("earlier.db");
    writeEarlierRelease(systemDatabase(), earlier);
    const QString prepared = root.filePath("prepared.db");
    ASSERT_EQ(prepare(systemDatabase(), prepared).exitCode, 0);

    struct Step
    {
        const char* name;
        QString database; // the system's from this step on
        const char* verb;
    };
    const Step steps[] = {
        {"an earlier release", earlier, "Installed"},
        {"the installed release", systemDatabase(), "Replaced"},
        {"a prepared one", prepared, "Replaced"},
        {"an earlier release again", earlier, "Replaced"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        QFile::remove(systemDb);
        ASSERT_TRUE(QFile::copy(step.database, systemDb));
        const ProgramRun upgraded = installData(root.path(), system);
        ASSERT_EQ(upgraded.exitCode, 0) << upgraded.err.constData();
        EXPECT_TRUE(upgraded.out.contains(QByteArray(step.verb) + " " + database.toUtf8()))
            << upgraded.out.constData();
        EXPECT_TRUE(isPrepared(database, systemDb));

        const QByteArray bytes = readAll(database);
        const ino_t file = fileStatus(database).st_ino;
        const ProgramRun again = installData(root.path(), system);
        ASSERT_EQ(again.exitCode, 0) << again.err.constData();
        EXPECT_FALSE(again.out.contains("proj.db")) << again.out.constData();
        EXPECT_EQ(fileStatus(database).st_ino, file);
        EXPECT_EQ(readAll(database), bytes);
    }
}

// The installed set-up and logging configuration are the installer's
// defaults: ones that are there, changed or not, stay as they are.
TEST(InstallDataWithFilesThere, KeepsTheSetUpAndTheLoggingConfiguration)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString setup = root.filePath("Valdren/zorb/proj4/Mercator.projsetup");
    const QString logging = root.filePath("Valdren/zorb/log4cplus_configureImp.ini");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(setup).path()));
    const QByteArray ownSetup = "<ORB_Projection>\r\nEPSG:4326\r\n+proj=merc +units=cm\r\n";
    const QByteArray ownLogging = "log4cplus.rootLogger=OFF\n";
    writeBytes(setup, ownSetup);
    writeBytes(logging, ownLogging);

    const ProgramRun run = installData(root.path());
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    EXPECT_EQ(readAll(setup), ownSetup);
    EXPECT_EQ(readAll(logging), ownLogging);
    EXPECT_FALSE(run.out.contains("Mercator.projsetup")) << run.out.constData();
    EXPECT_FALSE(run.out.contains("log4cplus")) << run.out.constData();
}

} // namespace
