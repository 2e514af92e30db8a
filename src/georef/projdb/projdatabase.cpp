/*
 * Wraps one SQLite connection to a copy of PROJ's database: either a file opened read-only, or
 * file bytes deserialized into an in-memory database that can be changed. The preparation runs
 * requireProjLayout, prepare and checkIntegrity, then image takes the changed bytes out;
 * isPrepared and preparedFrom only query. All SQL goes through execute and column, whose failures
 * pass to fail, which picks the exception from SQLite's error code. The object owns the connection
 * and any serialized copy it had to make.
 */
#include "georef/projdb/projdatabase.h"

#include <stdexcept>

namespace zendel::projdb {

namespace {

// The index made last in the one transaction of the preparation: a database
// that has it is prepared.
const char* const kMarkIndex = "zendel_nocase_alias_name_alt_name";

// The table of one row that names the source of the preparation.
const char* const kSourceTable = "zendel_source";

// Doubles each inner double quote, so a"b becomes "a""b" and any table or trigger name can go into
// the SQL.
std::string quoted(const std::string& name)
{
    std::string result = "\"";
    for (const char c : name) {
        result += c;
        if (c == '"')
            result += c;
    }
    return result + "\"";
}

} // namespace

ProjDatabase::ProjDatabase(const std::string& path) : m_label(path)
{
    open(path, SQLITE_OPEN_READONLY);
}

ProjDatabase::ProjDatabase(FileBytes bytes, const std::string& label) : m_label(label)
{
    // The empty in-memory connection only gives sqlite3_deserialize a handle whose main schema it
    // replaces.
    open(":memory:", SQLITE_OPEN_READWRITE);
    // The size is read before release, which sets the object's size to 0. The same size as buffer
    // size leaves no spare room, and RESIZEABLE lets SQLite grow the buffer as prepare adds pages.
    const sqlite3_int64 size = bytes.size();
    // SQLite frees the memory from here on, also when it fails.
    if (sqlite3_deserialize(m_db, "main", bytes.release(), size, size,
                            SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE) !=
        SQLITE_OK) {
        const std::string reason = sqlite3_errmsg(m_db);
        sqlite3_close(m_db);
        throw std::runtime_error("cannot read " + label + ": " + reason);
    }
}

ProjDatabase::~ProjDatabase()
{
    // m_image stays null unless image had to make a copy, and both calls accept null.
    sqlite3_free(m_image);
    sqlite3_close(m_db);
}

void ProjDatabase::open(const std::string& name, int flags)
{
    if (sqlite3_open_v2(name.c_str(), &m_db, flags, nullptr) != SQLITE_OK) {
        // No destructor runs for an object whose constructor throws.
        const std::string reason = m_db ? sqlite3_errmsg(m_db) : "out of memory";
        sqlite3_close(m_db);
        throw std::runtime_error("cannot open " + m_label + ": " + reason);
    }
}

bool ProjDatabase::isPrepared()
{
    return !column("SELECT name FROM sqlite_master WHERE type = 'index' AND name = '" +
                   std::string(kMarkIndex) + "'")
                .empty();
}

std::optional<SourceIdentity> ProjDatabase::preparedFrom()
{
    // A prepared database without the source table, or with other than exactly one row in it,
    // yields no identity.
    if (!isPrepared() || column("SELECT name FROM sqlite_master WHERE type = 'table' AND name = '" +
                                std::string(kSourceTable) + "'")
                             .empty())
        return std::nullopt;
    const std::vector<std::string> sizes = column("SELECT size FROM " + quoted(kSourceTable));
    const std::vector<std::string> digests = column("SELECT sha256 FROM " + quoted(kSourceTable));
    if (sizes.size() != 1 || digests.size() != 1)
        return std::nullopt;
    return SourceIdentity{std::stoll(sizes[0]), digests[0]};
}

void ProjDatabase::requireProjLayout()
{
    if (column("SELECT value FROM metadata WHERE key = 'DATABASE.LAYOUT.VERSION.MAJOR'").empty())
        throw std::runtime_error(m_label +
                                 " has no layout version in its metadata: not PROJ's database");
}

void ProjDatabase::prepare(const SourceIdentity& source)
{
    // Checked before BEGIN: on a database that is already prepared, the triggers and name indexes
    // are left alone and only the source row is replaced.
    const bool preparedBefore = isPrepared();
    execute("BEGIN");
    if (!preparedBefore) {
        for (const std::string& trigger :
             column("SELECT name FROM sqlite_master WHERE type = 'trigger'"))
            execute("DROP TRIGGER " + quoted(trigger));
        // Every table that has a column called name gets one index; a table t gets
        // zendel_nocase_t_name.
        for (const std::string& table :
             column("SELECT m.name FROM sqlite_master m JOIN pragma_table_info(m.name) c "
                    "WHERE m.type = 'table' AND c.name = 'name' ORDER BY m.name"))
            execute("CREATE INDEX " + quoted("zendel_nocase_" + table + "_name") + " ON " +
                    quoted(table) + "(name COLLATE NOCASE)");
    }
    // A copy of a prepared database names its own source, not the one
    // before.
    execute("DROP TABLE IF EXISTS " + quoted(kSourceTable));
    execute("CREATE TABLE " + quoted(kSourceTable) +
            "(size INTEGER NOT NULL, sha256 TEXT NOT NULL)");
    // The digest goes between single quotes as it stands; from identityOf it is hexadecimal.
    execute("INSERT INTO " + quoted(kSourceTable) + " VALUES (" + std::to_string(source.size) +
            ", '" + source.sha256 + "')");
    if (!preparedBefore)
        execute("CREATE INDEX " + quoted(kMarkIndex) + " ON alias_name(alt_name COLLATE NOCASE)");
    execute("COMMIT");
    // No VACUUM: the indexes take the pages the triggers' text freed, and
    // the rows stay where and as they are.
}

void ProjDatabase::checkIntegrity()
{
    // The argument 1 stops the check after one finding; a sound database gives the single row
    // "ok".
    const std::vector<std::string> findings = column("PRAGMA integrity_check(1)");
    if (!findings.empty() && findings.front() == "ok")
        return;
    // A finding starts with a line that names the schema, "main".
    std::string finding = findings.empty() ? "no result of the check" : findings.front();
    const std::string::size_type lineEnd = finding.find('\n');
    // A finding "*** in database main ***\nPage 5: ..." becomes "Page 5: ..."; one without that
    // header line stays whole.
    if (finding.rfind("***", 0) == 0 && lineEnd != std::string::npos)
        finding.erase(0, lineEnd + 1);
    throw std::runtime_error(m_label + " is corrupt: " + finding);
}

const unsigned char* ProjDatabase::image(std::int64_t& size)
{
    sqlite3_int64 bytes = 0;
    // With NOCOPY SQLite returns its own memory when it can, and null otherwise; only then a copy
    // is made and kept in m_image, and any earlier copy is freed.
    const unsigned char* image = sqlite3_serialize(m_db, "main", &bytes, SQLITE_SERIALIZE_NOCOPY);
    if (!image) {
        sqlite3_free(m_image);
        m_image = sqlite3_serialize(m_db, "main", &bytes, 0);
        image = m_image;
    }
    if (!image)
        throw std::runtime_error("cannot take the prepared copy of " + m_label +
                                 " out of memory: " + sqlite3_errmsg(m_db));
    size = bytes;
    return image;
}

void ProjDatabase::execute(const std::string& sql)
{
    if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        fail("cannot run \"" + sql + "\" on");
}

std::vector<std::string> ProjDatabase::column(const std::string& sql)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
        fail("cannot read");
    std::vector<std::string> values;
    int step;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(statement, 0);
        values.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
    }
    sqlite3_finalize(statement);
    if (step != SQLITE_DONE)
        fail("cannot read");
    return values;
}

void ProjDatabase::fail(const std::string& what) const
{
    const std::string reason = sqlite3_errmsg(m_db);
    const std::string text = what + " " + m_label + ": " + reason;
    // A damaged file and a file that is not a database get texts and types of their own; the
    // tool's isPrepared answers "not prepared" to NotADatabase.
    switch (sqlite3_errcode(m_db)) {
    case SQLITE_CORRUPT:
        throw std::runtime_error(m_label + " is corrupt: " + reason);
    case SQLITE_NOTADB:
        throw NotADatabase(text);
    default:
        throw std::runtime_error(text);
    }
}

} // namespace zendel::projdb
