// zendel-projdb run as a process on copies of PROJ's installed database: the
// prepared copy holds the same data, and PROJ, searching only it, finds the
// same transformations as with the installed database, its name look-ups
// served by indexes; the copy names its source; a damaged source, a full disk
// or a killed run leave the destination as it was.
#include "platform/filelock.h"
#include "projdbcopies.h"
#include "support/datafolder.h"
#include "support/programrun.h"
#include "support/tmpfsmount.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <proj.h>
#include <random>
#include <sqlite3.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace zendel::testsupport;

namespace {

// Runs zendel-projdb with the caller's environment in the given folder, with a time limit of
// 60000; callers read the exit code, the crash flag and stderr from the ProgramRun.
ProgramRun runTool(const QStringList& arguments, const QString& folder)
{
    return runCommand(QStringLiteral(ZENDEL_PROJDB_PATH), arguments, folder,
                      QProcessEnvironment::systemEnvironment(), 60000);
}

// The installed database copied into "original/" and prepared into
// "prepared/", once for every test of this file.
class PreparedDatabase : public ::testing::Test
{
protected:
    // Copies the installed database, prepares the prepared file from that copy and writes the
    // earlier release from that same copy, so every file the tests compare comes from one source
    // file.
    static void SetUpTestSuite()
    {
        s_work = new QTemporaryDir;
        ASSERT_TRUE(s_work->isValid());
        const QString source = installedProjDatabase();
        ASSERT_FALSE(source.isEmpty()) << "PROJ finds no database";
        ASSERT_TRUE(QDir().mkpath(originalFolder()));
        ASSERT_TRUE(QDir().mkpath(preparedFolder()));
        // Each database sits alone in a folder of its own, so a PROJ context given that folder as
        // its only search path finds exactly that proj.db.
        ASSERT_TRUE(QFile::copy(source, originalFolder() + "/proj.db"));
        const ProgramRun run =
            runTool({originalFolder() + "/proj.db", preparedFolder() + "/proj.db"}, s_work->path());
        ASSERT_FALSE(run.crashed);
        ASSERT_EQ(run.exitCode, 0) << run.err.constData();
        // Made from the unprepared copy, so this file differs from original only in the layout
        // minor version.
        writeEarlierRelease(originalFolder() + "/proj.db", earlierRelease());
    }
    static void TearDownTestSuite()
    {
        // The QTemporaryDir's destructor removes the folder with every file the tests wrote into
        // it.
        delete s_work;
        s_work = nullptr;
    }

    static QString originalFolder() { return s_work->filePath("original"); }
    static QString preparedFolder() { return s_work->filePath("prepared"); }
    static QString original() { return originalFolder() + "/proj.db"; }
    static QString prepared() { return preparedFolder() + "/proj.db"; }
    // The installed database as an earlier release would be, not prepared.
    static QString earlierRelease() { return s_work->filePath("earlier.db"); }

    // Lives from SetUpTestSuite to TearDownTestSuite; the path helpers dereference it, so they
    // work only between the two.
    static QTemporaryDir* s_work;
};

QTemporaryDir* PreparedDatabase::s_work = nullptr;

// A PROJ context that searches the one folder only.
using Context = std::unique_ptr<PJ_CONTEXT, decltype(&proj_context_destroy)>;

// With one search path set, the same call on originalFolder and preparedFolder compares the two
// databases.
Context contextSearching(const QString& folder)
{
    Context ctx(proj_context_create(), &proj_context_destroy);
    const std::string path = folder.toStdString();
    const char* const paths[] = {path.c_str()};
    proj_context_set_search_paths(ctx.get(), 1, paths);
    // Some candidate operations cannot be written as PROJ strings, or need
    // grids that are not there; PROJ need not say so.
    proj_log_level(ctx.get(), PJ_LOG_NONE);
    return ctx;
}

// Turns a null answer from PROJ into "(none)", so results compare and print as strings.
std::string text(const char* value)
{
    return value ? value : "(none)";
}

// Degrees, longitude first, which matches the axis order after normalization.
struct Point
{
    double longitude;
    double latitude;
};

// What PROJ makes of a target: the transformation the program would use, its
// candidate operations, and where it takes some points.
struct Outcome
{
    // definition is proj_pj_info's text, projString the PROJ string form; candidates holds one
    // "name | PROJ string" entry per listed operation; projected holds proj_trans results in the
    // order of the points.
    std::string definition;
    std::string projString;
    std::vector<std::string> candidates;
    std::vector<PJ_COORD> projected;
};

// Two passes on one context: proj_create_crs_to_crs picks the transformation and transforms the
// points, then proj_create_operations lists every candidate, so a change in the choice or in the
// ordering of the alternatives also shows up.
Outcome outcome(const QString& folder, const char* target, const std::vector<Point>& points)
{
    Context ctx = contextSearching(folder);
    Outcome result;
    PJ* transformation = proj_create_crs_to_crs(ctx.get(), "EPSG:4326", target, nullptr);
    EXPECT_NE(transformation, nullptr)
        << target << ": " << proj_context_errno_string(ctx.get(), proj_context_errno(ctx.get()));
    if (!transformation)
        return result;
    // The normalized object is a new PJ that takes longitude and then latitude; the unnormalized
    // one is no longer needed.
    PJ* normalized = proj_normalize_for_visualization(ctx.get(), transformation);
    proj_destroy(transformation);
    EXPECT_NE(normalized, nullptr) << target;
    if (!normalized)
        return result;
    result.definition = text(proj_pj_info(normalized).definition);
    result.projString = text(proj_as_proj_string(ctx.get(), normalized, PJ_PROJ_5, nullptr));
    for (const Point& point : points) {
        // A failed transform yields HUGE_VAL coordinates, which the test checks against on the
        // original side.
        PJ_COORD coordinate = proj_coord(point.longitude, point.latitude, 0, 0);
        result.projected.push_back(proj_trans(normalized, PJ_FWD, coordinate));
    }
    proj_destroy(normalized);

    PJ* source = proj_create(ctx.get(), "EPSG:4326");
    // A PROJ string names a conversion unless told to be a CRS, as
    // proj_create_crs_to_crs takes it.
    std::string targetCrs = target;
    // For example, "+proj=merc +units=cm +ellps=WGS84" becomes "+proj=merc +units=cm +ellps=WGS84
    // +type=crs", while "EPSG:3857" or "WGS 84 / UTM zone 32N" passes unchanged.
    if (targetCrs.rfind("+proj=", 0) == 0)
        targetCrs += " +type=crs";
    PJ* destination = proj_create(ctx.get(), targetCrs.c_str());
    PJ_OPERATION_FACTORY_CONTEXT* factory =
        proj_create_operation_factory_context(ctx.get(), nullptr);
    // The list is built only when all three objects exist; otherwise the EXPECT fails and the loop
    // below does not run.
    PJ_OBJ_LIST* operations = source && destination && factory
                                  ? proj_create_operations(ctx.get(), source, destination, factory)
                                  : nullptr;
    EXPECT_NE(operations, nullptr) << target;
    // One string per candidate, in PROJ's order, so any change in the set or the order makes the
    // vectors unequal.
    for (int i = 0; operations && i < proj_list_get_count(operations); ++i) {
        PJ* operation = proj_list_get(ctx.get(), operations, i);
        result.candidates.push_back(
            text(proj_get_name(operation)) + " | " +
            text(proj_as_proj_string(ctx.get(), operation, PJ_PROJ_5, nullptr)));
        proj_destroy(operation);
    }
    proj_list_destroy(operations);
    proj_operation_factory_context_destroy(factory);
    proj_destroy(destination);
    proj_destroy(source);
    return result;
}

// name becomes the test case's name, target is the text given to PROJ, and points are longitude
// and latitude in degrees.
struct TargetSetup
{
    const char* name;
    const char* target;
    std::vector<Point> points;
};

// Shown by its target in a failing case's name.
void PrintTo(const TargetSetup& setup, std::ostream* out)
{
    *out << setup.target;
}

// Targets cover PROJ strings in centimetres and metres, EPSG codes, and names and an alias that
// PROJ must look up in the database (one in other letter case); several points lie near zone
// edges, the antimeridian or high latitudes.
const TargetSetup kSetups[] = {
    {"Mercator",
     "+proj=merc +units=cm +ellps=WGS84",
     {{0, 0}, {10.3951, 63.4305}, {-70.5, -33.4}, {179.9, 84}}},
    {"Utm1N", "+proj=utm +zone=1 +north +approx +units=cm +ellps=WGS84", {{-177, 0}, {-179, 60}}},
    {"Utm32N",
     "+proj=utm +zone=32 +north +approx +units=cm +ellps=WGS84",
     {{9, 55}, {6.1, 47.2}, {11.9, 70}}},
    {"Utm33S",
     "+proj=utm +zone=33 +south +approx +units=cm +ellps=WGS84",
     {{15, -30}, {12.5, -5}, {17.9, -60}}},
    {"Utm60S",
     "+proj=utm +zone=60 +south +approx +units=cm +ellps=WGS84",
     {{177, -40}, {179.9, -1}}},
    {"WebMercator", "EPSG:3857", {{10.3951, 63.4305}, {-122.4, 37.8}}},
    {"Etrs89Utm32N", "EPSG:25832", {{9, 50}, {7.1, 53.5}}},
    {"BritishNationalGrid", "EPSG:27700", {{-1.5, 52.5}, {-3.2, 55.95}}},
    {"SwissLv95", "EPSG:2056", {{7.44, 46.95}, {8.54, 47.37}}},
    {"Lambert",
     "+proj=lcc +lat_1=49 +lat_2=44 +lat_0=46.5 +lon_0=3 +x_0=700000 +y_0=6600000 +ellps=GRS80 "
     "+units=m",
     {{2.35, 48.85}, {-1.55, 47.22}}},
    {"ByName", "WGS 84 / UTM zone 32N", {{9, 55}}},
    {"ByNameOtherCase", "wgs 84 / utm zone 32n", {{9, 55}}},
    {"ByAlias", "British National Grid", {{-1.5, 52.5}}},
};

// Adds a parameter to the suite fixture, so every target case reads the one pair of databases made
// in SetUpTestSuite.
class SameTransformation : public PreparedDatabase,
                           public ::testing::WithParamInterface<TargetSetup>
{
};

// Coordinates are compared exactly, with no tolerance, and the HUGE_VAL check keeps two failures
// alike from passing as equal.
TEST_P(SameTransformation, AsWithTheInstalledDatabase)
{
    const TargetSetup& setup = GetParam();
    const Outcome original = outcome(originalFolder(), setup.target, setup.points);
    const Outcome prepared = outcome(preparedFolder(), setup.target, setup.points);

    EXPECT_EQ(prepared.definition, original.definition);
    EXPECT_EQ(prepared.projString, original.projString);
    EXPECT_FALSE(original.candidates.empty());
    EXPECT_EQ(prepared.candidates, original.candidates);
    // ASSERT stops the test before indexing when outcome returned early with no points.
    ASSERT_EQ(original.projected.size(), setup.points.size());
    ASSERT_EQ(prepared.projected.size(), setup.points.size());
    for (std::size_t i = 0; i < setup.points.size(); ++i) {
        EXPECT_NE(original.projected[i].xy.x, HUGE_VAL) << "point " << i;
        EXPECT_EQ(prepared.projected[i].xy.x, original.projected[i].xy.x) << "point " << i;
        EXPECT_EQ(prepared.projected[i].xy.y, original.projected[i].xy.y) << "point " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Setups, SameTransformation, ::testing::ValuesIn(kSetups),
                         [](const ::testing::TestParamInfo<TargetSetup>& setupCase) {
                             return std::string(setupCase.param.name);
                         });

// The first column of a query's rows, read with SQLite.
std::vector<std::string> column(sqlite3* db, const std::string& sql)
{
    std::vector<std::string> values;
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK)
        << sql << ": " << sqlite3_errmsg(db);
    while (statement && sqlite3_step(statement) == SQLITE_ROW) {
        const unsigned char* value = sqlite3_column_text(statement, 0);
        values.emplace_back(value ? reinterpret_cast<const char*>(value) : "(null)");
    }
    sqlite3_finalize(statement);
    return values;
}

using Connection = std::unique_ptr<sqlite3, decltype(&sqlite3_close)>;

// Opened read-only, so the check cannot change the file; the Connection closes the handle when it
// goes out of scope.
Connection openToRead(const QString& path)
{
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK)
        << path.toStdString();
    return Connection(db, &sqlite3_close);
}

// The one check of a file that SQLite's own reading would fail on.
std::string quickCheck(const QString& path)
{
    Connection db = openToRead(path);
    const std::vector<std::string> result = column(db.get(), "PRAGMA quick_check");
    return result.empty() ? "(no result)" : result.front();
}

// Sorted by name and including hidden files, so two listings compare equal regardless of directory
// order, and a leftover partial file shows up.
QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// The original is attached to the prepared file's connection, so each query reads main and
// original side by side.
TEST_F(PreparedDatabase, HoldsTheSameDataWithoutTriggers)
{
    Connection connection = openToRead(prepared());
    sqlite3* db = connection.get();
    const std::string originalPath = original().toStdString();
    sqlite3_stmt* attach = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "ATTACH ? AS original", -1, &attach, nullptr), SQLITE_OK);
    // SQLITE_TRANSIENT makes SQLite keep its own copy of the path text.
    sqlite3_bind_text(attach, 1, originalPath.c_str(), -1, SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(attach), SQLITE_DONE) << sqlite3_errmsg(db);
    sqlite3_finalize(attach);

    // The copy's own table, which names its source, aside.
    const char* const schema = "SELECT type || ' ' || name || ': ' || sql FROM %s.sqlite_master "
                               "WHERE type IN ('table', 'view') AND name <> 'zendel_source' "
                               "ORDER BY type, name";
    // %s becomes main or original; the tables and views must match by type, name and SQL text.
    const std::vector<std::string> tables =
        column(db, QString::asprintf(schema, "main").toStdString());
    EXPECT_EQ(tables, column(db, QString::asprintf(schema, "original").toStdString()));
    // The original must have triggers for the empty trigger list of the copy to mean anything.
    EXPECT_GT(column(db, "SELECT name FROM original.sqlite_master WHERE type = 'trigger'").size(),
              0u);
    EXPECT_EQ(column(db, "SELECT name FROM main.sqlite_master WHERE type = 'trigger'").size(), 0u);

    // Equal counts and an empty EXCEPT are checked together because EXCEPT removes duplicates: if
    // main held a row twice that original holds once, EXCEPT gives 0 but the counts differ.
    for (const std::string& table :
         column(db, "SELECT name FROM original.sqlite_master WHERE type = 'table'")) {
        // The double quotes keep each table name a single identifier.
        const std::string name = "\"" + table + "\"";
        EXPECT_EQ(column(db, "SELECT count(*) FROM main." + name),
                  column(db, "SELECT count(*) FROM original." + name))
            << table;
        EXPECT_EQ(column(db, "SELECT count(*) FROM (SELECT * FROM main." + name +
                                 " EXCEPT SELECT * FROM original." + name + ")"),
                  std::vector<std::string>{"0"})
            << table;
    }
    EXPECT_EQ(column(db, "SELECT key || '=' || value FROM main.metadata ORDER BY key"),
              column(db, "SELECT key || '=' || value FROM original.metadata ORDER BY key"));
}

// The tables in which PROJ 9 looks an object up by its name or an alias; two
// of them are views of the tables that hold the rows.
const char* const kTablesSearchedByName[] = {"geodetic_crs",
                                             "projected_crs",
                                             "vertical_crs",
                                             "compound_crs",
                                             "geodetic_datum",
                                             "vertical_datum",
                                             "ellipsoid",
                                             "prime_meridian",
                                             "conversion",
                                             "helmert_transformation",
                                             "grid_transformation",
                                             "other_transformation",
                                             "concatenated_operation"};

// One table's part of PROJ's look-up, worded as PROJ words it.
std::string lookUpByName(const std::string& table)
{
    // The two ? stay unbound, since EXPLAIN QUERY PLAN needs only the statement; because of
    // COLLATE NOCASE, SQLite can use an index here only if that index is declared with NOCASE.
    return "SELECT auth_name, code FROM " + table + " WHERE 1 = 1 AND name = ? COLLATE NOCASE " +
           "UNION SELECT ov.auth_name, ov.code FROM " + table +
           " ov JOIN alias_name a ON ov.auth_name = a.auth_name AND ov.code = a.code " +
           "WHERE a.table_name = '" + table + "' AND a.alt_name = ? COLLATE NOCASE";
}

// The steps of the query's plan that read a whole table.
std::vector<std::string> fullScans(sqlite3* db, const std::string& query)
{
    // Column 3 of an EXPLAIN QUERY PLAN row is its detail text: "SCAN geodetic_crs" counts as a
    // full scan, while "SCAN ... USING INDEX" and "SEARCH ..." lines do not.
    std::vector<std::string> scans;
    sqlite3_stmt* statement = nullptr;
    const std::string plan = "EXPLAIN QUERY PLAN " + query;
    EXPECT_EQ(sqlite3_prepare_v2(db, plan.c_str(), -1, &statement, nullptr), SQLITE_OK)
        << query << ": " << sqlite3_errmsg(db);
    while (statement && sqlite3_step(statement) == SQLITE_ROW) {
        const std::string detail = reinterpret_cast<const char*>(sqlite3_column_text(statement, 3));
        if (detail.rfind("SCAN ", 0) == 0 && detail.find(" USING ") == std::string::npos)
            scans.push_back(detail);
    }
    sqlite3_finalize(statement);
    return scans;
}

// The plan is checked against both files, so the scans the prepared file lacks are known to be
// there for the original.
TEST_F(PreparedDatabase, ServesPROJsLookUpsByNameWithItsIndexes)
{
    Connection preparedDb = openToRead(prepared());
    Connection originalDb = openToRead(original());
    for (const char* table : kTablesSearchedByName) {
        SCOPED_TRACE(table);
        const std::string query = lookUpByName(table);
        EXPECT_EQ(fullScans(preparedDb.get(), query), std::vector<std::string>{});
        // The indexes are what makes the difference.
        EXPECT_FALSE(fullScans(originalDb.get(), query).empty());
    }
}

// The earlier-build file is a prepared copy with only zendel_source dropped, so the tool has to
// tell it apart by that table alone.
TEST_F(PreparedDatabase, IsToldFromOthersAndFromACopyOfAnotherSource)
{
    // A copy that an earlier build prepared: without the table that names
    // its source.
    const QString earlierBuild = s_work->filePath("earlier-build.db");
    ASSERT_TRUE(QFile::copy(prepared(), earlierBuild));
    ASSERT_TRUE(QFile::setPermissions(earlierBuild, QFile::ReadOwner | QFile::WriteOwner));
    QString reason;
    ASSERT_TRUE(runSql(earlierBuild, "DROP TABLE zendel_source", reason)) << reason.toStdString();
    const QString text = s_work->filePath("text.db");
    writeBytes(text, "not the pages of a database\n");

    struct Case
    {
        const char* name;
        QString database;
        QString source; // none: whether it is prepared at all
        int status;
    };
    // Status 0 means prepared (from the given source, when one is named), 1 means not, and 2 means
    // a named file is missing; the installed copy gives 1 even when it is named as its own source.
    const Case cases[] = {
        {"prepared", prepared(), QString(), 0},
        {"installed", original(), QString(), 1},
        {"no database", text, QString(), 1},
        {"missing", s_work->filePath("none.db"), QString(), 2},
        {"from its source", prepared(), original(), 0},
        {"from another release", prepared(), earlierRelease(), 1},
        {"from an unknown source", earlierBuild, original(), 1},
        {"installed, from itself", original(), original(), 1},
        {"source missing", prepared(), s_work->filePath("none.db"), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList arguments{"--is-prepared", c.database};
        if (!c.source.isEmpty())
            arguments << c.source;
        const ProgramRun run = runTool(arguments, s_work->path());
        EXPECT_EQ(run.exitCode, c.status) << run.err.constData();
        // stderr must be empty for statuses 0 and 1 and must not be empty for 2.
        EXPECT_EQ(run.err.isEmpty(), c.status != 2) << run.err.constData();
    }
}

// A prepared file prepared again must have an identical schema, zendel_source included, and the
// new copy must count as prepared from the prepared file it was made from.
TEST_F(PreparedDatabase, PreparedAgainIsTheSameAndNamesItsOwnSource)
{
    const QString again = s_work->filePath("again.db");
    const ProgramRun run = runTool({prepared(), again}, s_work->path());
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    const char* const schema = "SELECT type || ' ' || name || ': ' || sql FROM sqlite_master "
                               "ORDER BY type, name";
    EXPECT_EQ(column(openToRead(again).get(), schema),
              column(openToRead(prepared()).get(), schema));
    EXPECT_EQ(runTool({"--is-prepared", again, prepared()}, s_work->path()).exitCode, 0);
}

// The destination of a run that fails: none, or the earlier one.
enum class Earlier
{
    // None: no destination existed before the run; File: it held the bytes "an earlier database".
    None,
    File,
};

// What a failed run must leave: the destination as it was, nothing beside.
void expectLeftAsItWas(const QString& folder, const QString& destination, Earlier earlier,
                       const QStringList& before)
{
    // before is listed just before the run, so any extra file, such as a partial copy beside the
    // destination, fails the comparison.
    if (earlier == Earlier::None)
        EXPECT_FALSE(QFile::exists(destination));
    else
        EXPECT_EQ(readAll(destination), "an earlier database");
    EXPECT_EQ(filesIn(folder), before);
}

// One page of the installed database overwritten with random bytes, at
// places spread over the whole file: the tool refuses the source, or gives a
// copy that SQLite reads.
TEST(DamagedSource, IsRefusedWithNothingWritten)
{
    const QString installed = installedProjDatabase();
    // Pages are counted as 4096-byte blocks of the file.
    const qint64 pages = QFileInfo(installed).size() / 4096;
    ASSERT_GT(pages, 100);
    // A fixed seed writes the same noise on every run, so a failure repeats.
    std::mt19937 random(20250101);
    int refused = 0;
    // Twelve pages at pages * i / 13: with 1300 pages, i = 1 gives page 100 and i = 12 gives page
    // 1200, so neither the first nor the last page is hit.
    for (int i = 1; i <= 12; ++i) {
        const qint64 page = pages * i / 13;
        SCOPED_TRACE("page " + std::to_string(page));
        QTemporaryDir work;
        ASSERT_TRUE(work.isValid());
        const QString source = work.filePath("source.db");
        ASSERT_TRUE(QFile::copy(installed, source));
        QFile file(source);
        // The copy can carry a read-only mode from the installed file.
        ASSERT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        QByteArray noise(4096, '\0');
        for (char& byte : noise)
            byte = static_cast<char>(random());
        ASSERT_TRUE(file.seek(page * 4096));
        ASSERT_EQ(file.write(noise), noise.size());
        file.close();
        // Odd i start without a destination and even i with an earlier one, so both starting
        // states meet damaged pages.
        const Earlier earlier = i % 2 ? Earlier::None : Earlier::File;
        const QString destination = work.filePath("proj.db");
        if (earlier == Earlier::File)
            writeBytes(destination, "an earlier database");
        const QStringList before = filesIn(work.path());

        const ProgramRun run = runTool({source, destination}, work.path());
        ASSERT_FALSE(run.crashed);
        // The damage may not stop the tool; a copy it does write must then pass quick_check.
        if (run.exitCode == 0) {
            EXPECT_EQ(quickCheck(destination), "ok");
            continue;
        }
        ++refused;
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.err.startsWith(("zendel-projdb: " + source + " is corrupt: ").toUtf8()))
            << run.err.constData();
        // The refusal message must be a single line.
        EXPECT_EQ(run.err.count('\n'), 1) << run.err.constData();
        expectLeftAsItWas(work.path(), destination, earlier, before);
    }
    // At least one of the twelve runs must be refused.
    EXPECT_GT(refused, 0);
}

TEST(FullDisk, IsNamedAndLeavesTheDestinationAsItWas)
{
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString disk = work.filePath("disk");
    // Room for the earlier destination, not for a copy of the database.
    const TmpfsMount mount(disk, "size=1m");
    if (!mount.mounted())
        GTEST_SKIP() << "a small file system cannot be mounted here";
    const QString destination = disk + "/proj.db";
    // The first pass has no destination; the second writes one first. Both must fail with exactly
    // this message and leave the folder as it was.
    for (const Earlier earlier : {Earlier::None, Earlier::File}) {
        SCOPED_TRACE(earlier == Earlier::None ? "no destination" : "an earlier destination");
        if (earlier == Earlier::File)
            writeBytes(destination, "an earlier database");
        const QStringList before = filesIn(disk);
        const ProgramRun run = runTool({installedProjDatabase(), destination}, work.path());
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err,
                  "zendel-projdb: cannot write " + destination.toUtf8() + ": the disk is full\n");
        expectLeftAsItWas(disk, destination, earlier, before);
    }
}

// A run that was killed while it wrote leaves its file beside the
// destination; the next run removes it, but not a file that a running writer
// holds, nor any other file.
TEST(StraysOfAKilledRun, AreRemovedByTheNextRun)
{
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    struct Beside
    {
        const char* name;
        bool locked; // held by a writer that still runs
        bool stays;
    };
    // Of these names, only the two unlocked ones made of "proj.db.preparing-" plus six letters or
    // digits are expected to go; the five-character suffix, the ".old" ending, the other prefixes
    // and the locked file stay.
    const Beside files[] = {
        {"proj.db.preparing-Ab3dE9", false, false},    {"proj.db.preparing-zzzzzz", false, false},
        {"proj.db.preparing-Q1w2E3", true, true},      {"proj.db.preparing-Ab3dE", false, true},
        {"proj.db.preparing-Ab3dE9.old", false, true}, {"proj.db.backup", false, true},
        {"other.db.preparing-Ab3dE9", false, true},
    };
    // The locks stay in the vector until the test ends, so the file stays held while the tool
    // runs.
    std::vector<zendel::platform::FileLock> locks;
    for (const Beside& file : files) {
        const QString path = work.filePath(file.name);
        writeBytes(path, "part of a copy");
        if (file.locked) {
            std::string reason;
            locks.emplace_back();
            ASSERT_EQ(locks.back().tryLock(path.toStdString(), reason),
                      zendel::platform::FileLock::Outcome::Taken)
                << reason;
        }
    }

    const QString destination = work.filePath("proj.db");
    const ProgramRun run = runTool({installedProjDatabase(), destination}, work.path());
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    // The new proj.db plus every file that stays, sorted to match filesIn's name order.
    QStringList expected{"proj.db"};
    for (const Beside& file : files) {
        if (file.stays)
            expected << file.name;
    }
    expected.sort();
    EXPECT_EQ(filesIn(work.path()), expected);
}

// A hard link to the old destination keeps the old bytes only if the tool puts a new file at the
// path instead of writing into the existing one; the final listing also shows that nothing is left
// beside it.
TEST(Replacing, TheDestinationGivesALinkToItTheOldBytes)
{
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString destination = work.filePath("proj.db");
    const QString link = work.filePath("linked.db");
    writeBytes(destination, "an earlier database");
    ASSERT_EQ(::link(destination.toUtf8().constData(), link.toUtf8().constData()), 0);

    const ProgramRun run = runTool({installedProjDatabase(), destination}, work.path());
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    EXPECT_EQ(readAll(link), "an earlier database");
    EXPECT_EQ(runTool({"--is-prepared", destination}, work.path()).exitCode, 0);
    EXPECT_EQ(filesIn(work.path()), (QStringList{"linked.db", "proj.db"}));
}

// message is a fragment that stderr must contain.
struct BadSource
{
    const char* name;
    const char* bytes;  // the file's bytes, or
    const char* schema; // the SQL that makes it a database; neither: no file
    const char* message;
};

void PrintTo(const BadSource& source, std::ostream* out)
{
    *out << source.name;
}

// runSql opens the path, so SQLite creates the file if it is absent and then runs the schema.
void makeDatabase(const QString& path, const char* schema)
{
    QString reason;
    ASSERT_TRUE(runSql(path, schema, reason)) << reason.toStdString();
}

class FailingPreparation : public ::testing::TestWithParam<BadSource>
{
};

// The destination is neither made nor touched, and nothing is left beside it.
TEST_P(FailingPreparation, LeavesTheDestinationAsItWas)
{
    const BadSource& bad = GetParam();
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString source = work.filePath("source.db");
    if (bad.bytes)
        writeBytes(source, bad.bytes);
    if (bad.schema)
        makeDatabase(source, bad.schema);
    const QString destination = work.filePath("proj.db");
    const QStringList before = filesIn(work.path());

    const ProgramRun absent = runTool({source, destination}, work.path());
    EXPECT_FALSE(absent.crashed);
    EXPECT_EQ(absent.exitCode, 1);
    EXPECT_TRUE(absent.err.contains(bad.message)) << absent.err.constData();
    expectLeftAsItWas(work.path(), destination, Earlier::None, before);

    writeBytes(destination, "an earlier database");
    const QStringList withEarlier = filesIn(work.path());
    const ProgramRun present = runTool({source, destination}, work.path());
    EXPECT_EQ(present.exitCode, 1);
    expectLeftAsItWas(work.path(), destination, Earlier::File, withEarlier);
}

// Empty is an empty file that SQLite opens as an empty database, so the first failure is the
// missing metadata table; OtherDatabase has that table but no layout version; for Missing, stderr
// only has to name source.db.
const BadSource kBadSources[] = {
    {"Text", "these are not the pages of a database\n", nullptr, "file is not a database"},
    {"Empty", "", nullptr, "no such table: metadata"},
    {"OtherDatabase", nullptr,
     "CREATE TABLE metadata(key TEXT, value TEXT);"
     "CREATE TABLE alias_name(alt_name TEXT);",
     "no layout version"},
    {"Missing", nullptr, nullptr, "source.db"},
};

INSTANTIATE_TEST_SUITE_P(Sources, FailingPreparation, ::testing::ValuesIn(kBadSources),
                         [](const ::testing::TestParamInfo<BadSource>& sourceCase) {
                             return std::string(sourceCase.param.name);
                         });

} // namespace
