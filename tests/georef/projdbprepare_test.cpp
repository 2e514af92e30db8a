// zendel-projdb run as a process on copies of PROJ's installed database: the
// prepared copy holds the same data, and PROJ, searching only it, finds the
// same transformations as with the installed database.
#include "support/datafolder.h"
#include "support/programrun.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <proj.h>
#include <sqlite3.h>
#include <string>
#include <vector>

using namespace zendel::testsupport;

namespace {

ProgramRun runTool(const QStringList& arguments, const QString& folder)
{
    return runCommand(QStringLiteral(ZENDEL_PROJDB_PATH), arguments, folder,
                      QProcessEnvironment::systemEnvironment(), 60000);
}

// The database PROJ finds by itself.
std::string installedDatabase()
{
    PJ_CONTEXT* ctx = proj_context_create();
    const char* path = proj_context_get_database_path(ctx);
    const std::string result = path ? path : "";
    proj_context_destroy(ctx);
    return result;
}

// The installed database copied into "original/" and prepared into
// "prepared/", once for every test of this file.
class PreparedDatabase : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_work = new QTemporaryDir;
        ASSERT_TRUE(s_work->isValid());
        const QString source = QString::fromStdString(installedDatabase());
        ASSERT_FALSE(source.isEmpty()) << "PROJ finds no database";
        ASSERT_TRUE(QDir().mkpath(originalFolder()));
        ASSERT_TRUE(QDir().mkpath(preparedFolder()));
        ASSERT_TRUE(QFile::copy(source, originalFolder() + "/proj.db"));
        const ProgramRun run =
            runTool({originalFolder() + "/proj.db", preparedFolder() + "/proj.db"}, s_work->path());
        ASSERT_FALSE(run.crashed);
        ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    }
    static void TearDownTestSuite()
    {
        delete s_work;
        s_work = nullptr;
    }

    static QString originalFolder() { return s_work->filePath("original"); }
    static QString preparedFolder() { return s_work->filePath("prepared"); }

    static QTemporaryDir* s_work;
};

QTemporaryDir* PreparedDatabase::s_work = nullptr;

// A PROJ context that searches the one folder only.
using Context = std::unique_ptr<PJ_CONTEXT, decltype(&proj_context_destroy)>;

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

std::string text(const char* value)
{
    return value ? value : "(none)";
}

struct Point
{
    double longitude;
    double latitude;
};

// What PROJ makes of a target: the transformation the program would use, its
// candidate operations, and where it takes some points.
struct Outcome
{
    std::string definition;
    std::string projString;
    std::vector<std::string> candidates;
    std::vector<PJ_COORD> projected;
};

Outcome outcome(const QString& folder, const char* target, const std::vector<Point>& points)
{
    Context ctx = contextSearching(folder);
    Outcome result;
    PJ* transformation = proj_create_crs_to_crs(ctx.get(), "EPSG:4326", target, nullptr);
    EXPECT_NE(transformation, nullptr)
        << target << ": " << proj_context_errno_string(ctx.get(), proj_context_errno(ctx.get()));
    if (!transformation)
        return result;
    PJ* normalized = proj_normalize_for_visualization(ctx.get(), transformation);
    proj_destroy(transformation);
    EXPECT_NE(normalized, nullptr) << target;
    if (!normalized)
        return result;
    result.definition = text(proj_pj_info(normalized).definition);
    result.projString = text(proj_as_proj_string(ctx.get(), normalized, PJ_PROJ_5, nullptr));
    for (const Point& point : points) {
        PJ_COORD coordinate = proj_coord(point.longitude, point.latitude, 0, 0);
        result.projected.push_back(proj_trans(normalized, PJ_FWD, coordinate));
    }
    proj_destroy(normalized);

    PJ* source = proj_create(ctx.get(), "EPSG:4326");
    // A PROJ string names a conversion unless told to be a CRS, as
    // proj_create_crs_to_crs takes it.
    std::string targetCrs = target;
    if (targetCrs.rfind("+proj=", 0) == 0)
        targetCrs += " +type=crs";
    PJ* destination = proj_create(ctx.get(), targetCrs.c_str());
    PJ_OPERATION_FACTORY_CONTEXT* factory =
        proj_create_operation_factory_context(ctx.get(), nullptr);
    PJ_OBJ_LIST* operations = source && destination && factory
                                  ? proj_create_operations(ctx.get(), source, destination, factory)
                                  : nullptr;
    EXPECT_NE(operations, nullptr) << target;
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

class SameTransformation : public PreparedDatabase,
                           public ::testing::WithParamInterface<TargetSetup>
{
};

TEST_P(SameTransformation, AsWithTheInstalledDatabase)
{
    const TargetSetup& setup = GetParam();
    const Outcome original = outcome(originalFolder(), setup.target, setup.points);
    const Outcome prepared = outcome(preparedFolder(), setup.target, setup.points);

    EXPECT_EQ(prepared.definition, original.definition);
    EXPECT_EQ(prepared.projString, original.projString);
    EXPECT_FALSE(original.candidates.empty());
    EXPECT_EQ(prepared.candidates, original.candidates);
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

TEST_F(PreparedDatabase, HoldsTheSameDataWithoutTriggers)
{
    sqlite3* db = nullptr;
    const std::string prepared = (preparedFolder() + "/proj.db").toStdString();
    ASSERT_EQ(sqlite3_open_v2(prepared.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    const std::string original = (originalFolder() + "/proj.db").toStdString();
    sqlite3_stmt* attach = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "ATTACH ? AS original", -1, &attach, nullptr), SQLITE_OK);
    sqlite3_bind_text(attach, 1, original.c_str(), -1, SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(attach), SQLITE_DONE) << sqlite3_errmsg(db);
    sqlite3_finalize(attach);

    const char* const schema = "SELECT type || ' ' || name || ': ' || sql FROM %s.sqlite_master "
                               "WHERE type IN ('table', 'view') ORDER BY type, name";
    const std::vector<std::string> tables =
        column(db, QString::asprintf(schema, "main").toStdString());
    EXPECT_EQ(tables, column(db, QString::asprintf(schema, "original").toStdString()));
    EXPECT_GT(column(db, "SELECT name FROM original.sqlite_master WHERE type = 'trigger'").size(),
              0u);
    EXPECT_EQ(column(db, "SELECT name FROM main.sqlite_master WHERE type = 'trigger'").size(), 0u);

    for (const std::string& table :
         column(db, "SELECT name FROM main.sqlite_master WHERE type = 'table'")) {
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
    sqlite3_close(db);
}

TEST_F(PreparedDatabase, IsToldFromTheInstalledOne)
{
    const ProgramRun prepared =
        runTool({"--is-prepared", preparedFolder() + "/proj.db"}, preparedFolder());
    EXPECT_EQ(prepared.exitCode, 0) << prepared.err.constData();
    const ProgramRun original =
        runTool({"--is-prepared", originalFolder() + "/proj.db"}, originalFolder());
    EXPECT_EQ(original.exitCode, 1) << original.err.constData();
    const ProgramRun missing =
        runTool({"--is-prepared", s_work->filePath("none.db")}, s_work->path());
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_FALSE(missing.err.isEmpty());
}

TEST_F(PreparedDatabase, PreparedAgainIsTheSame)
{
    const QString again = s_work->filePath("again.db");
    const ProgramRun run = runTool({preparedFolder() + "/proj.db", again}, s_work->path());
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    EXPECT_EQ(readAll(again), readAll(preparedFolder() + "/proj.db"));
}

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

void makeDatabase(const QString& path, const char* schema)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, schema, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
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
    const QStringList before = QDir(work.path()).entryList(QDir::Files | QDir::Hidden);

    const ProgramRun absent = runTool({source, destination}, work.path());
    EXPECT_FALSE(absent.crashed);
    EXPECT_NE(absent.exitCode, 0);
    EXPECT_TRUE(absent.err.contains(bad.message)) << absent.err.constData();
    EXPECT_FALSE(QFile::exists(destination));
    EXPECT_EQ(QDir(work.path()).entryList(QDir::Files | QDir::Hidden), before);

    const QByteArray earlier = "an earlier database";
    writeBytes(destination, earlier);
    const ProgramRun present = runTool({source, destination}, work.path());
    EXPECT_NE(present.exitCode, 0);
    EXPECT_EQ(readAll(destination), earlier);
    EXPECT_EQ(QDir(work.path()).entryList(QDir::Files | QDir::Hidden).size(), before.size() + 1);
}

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
