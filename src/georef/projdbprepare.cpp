// Makes a copy of PROJ's database for a folder that PROJ only reads from:
//
//   zendel-projdb SOURCE_DB DEST_DB    writes the prepared copy to DEST_DB
//   zendel-projdb --is-prepared DB     status 0 when DB is prepared, 1 when not
//
// PROJ parses the whole schema when it opens the database, and most of it is
// triggers that check rows as they are written; PROJ never writes, so they
// go. PROJ finds objects by name with "name = ? COLLATE NOCASE", which no
// index of the database serves; an index of that collation on every name
// column and on the aliases turns those full scans into look-ups. Tables,
// rows, views and the metadata stay as they are.
//
// DEST_DB is written beside itself under a temporary name and takes its name
// only once every step has succeeded; on failure it is left as it was.
#include "platform/filereplace.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The index made last in the one transaction of the preparation: a database
// that has it is prepared.
const char* const kMarkIndex = "zendel_nocase_alias_name_alt_name";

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

class Database
{
public:
    // The label names the database in messages.
    Database(const std::string& path, int flags, const std::string& label) : m_label(label)
    {
        if (sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr) != SQLITE_OK) {
            // No destructor runs for an object whose constructor throws.
            const std::string reason = m_db ? sqlite3_errmsg(m_db) : "out of memory";
            sqlite3_close(m_db);
            throw std::runtime_error("cannot open " + label + ": " + reason);
        }
    }
    ~Database() { sqlite3_close(m_db); }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    void execute(const std::string& sql)
    {
        if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            fail("cannot run \"" + sql + "\" on");
    }

    // The first column of every row the query gives, as text.
    std::vector<std::string> column(const std::string& sql)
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

    // Closes the database, so that everything written is in the file.
    void close()
    {
        if (sqlite3_close(m_db) != SQLITE_OK)
            fail("cannot close");
        m_db = nullptr;
    }

    const std::string& label() const { return m_label; }

    [[noreturn]] void fail(const std::string& what) const
    {
        const char* reason = m_db ? sqlite3_errmsg(m_db) : "out of memory";
        throw std::runtime_error(what + " " + m_label + ": " + reason);
    }

private:
    std::string m_label;
    sqlite3* m_db = nullptr;
};

bool isPrepared(Database& db)
{
    return !db.column("SELECT name FROM sqlite_master WHERE type = 'index' AND name = '" +
                      std::string(kMarkIndex) + "'")
                .empty();
}

void prepare(Database& db)
{
    if (db.column("SELECT value FROM metadata WHERE key = 'DATABASE.LAYOUT.VERSION.MAJOR'").empty())
        throw std::runtime_error(db.label() +
                                 " has no layout version in its metadata: not PROJ's database");
    if (isPrepared(db))
        return;
    db.execute("BEGIN");
    for (const std::string& trigger :
         db.column("SELECT name FROM sqlite_master WHERE type = 'trigger'"))
        db.execute("DROP TRIGGER " + quoted(trigger));
    for (const std::string& table :
         db.column("SELECT m.name FROM sqlite_master m JOIN pragma_table_info(m.name) c "
                   "WHERE m.type = 'table' AND c.name = 'name' ORDER BY m.name"))
        db.execute("CREATE INDEX " + quoted("zendel_nocase_" + table + "_name") + " ON " +
                   quoted(table) + "(name COLLATE NOCASE)");
    db.execute("CREATE INDEX " + quoted(kMarkIndex) + " ON alias_name(alt_name COLLATE NOCASE)");
    db.execute("COMMIT");
    // No VACUUM: the indexes take the pages the triggers' text freed, and
    // the rows stay where and as they are.
}

// A file of its own beside the destination; removed again unless kept.
class TemporaryFile
{
public:
    explicit TemporaryFile(const std::string& destination)
    {
        std::string pattern = destination + ".XXXXXX";
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0)
            throw std::runtime_error("cannot create a file beside " + destination + ": " +
                                     std::strerror(errno));
        // The permissions a new file of this user gets, not mkstemp's.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
        ::close(fd);
        m_path = pattern;
    }
    ~TemporaryFile()
    {
        if (!m_kept) {
            std::remove(m_path.c_str());
            std::remove((m_path + "-journal").c_str());
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const std::string& path() const { return m_path; }
    void keep() { m_kept = true; }

private:
    std::string m_path;
    bool m_kept = false;
};

void writePreparedCopy(const std::string& source, const std::string& destination)
{
    TemporaryFile copy(destination);
    std::error_code error;
    std::filesystem::copy_file(source, copy.path(),
                               std::filesystem::copy_options::overwrite_existing, error);
    if (error)
        throw std::runtime_error("cannot copy " + source + ": " + error.message());
    {
        Database db(copy.path(), SQLITE_OPEN_READWRITE, "the copy of " + source);
        prepare(db);
        db.close();
    }
    std::string reason;
    if (!zendel::platform::replaceFile(copy.path(), destination, reason))
        throw std::runtime_error(reason);
    copy.keep();
}

int usage()
{
    std::fprintf(stderr, "Usage: zendel-projdb SOURCE_DB DEST_DB\n"
                         "       zendel-projdb --is-prepared DB\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return usage();
    const std::string first = argv[1];
    const std::string second = argv[2];
    try {
        if (first == "--is-prepared") {
            Database db(second, SQLITE_OPEN_READONLY, second);
            return isPrepared(db) ? 0 : 1;
        }
        if (!first.empty() && first[0] == '-')
            return usage();
        writePreparedCopy(first, second);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "zendel-projdb: %s\n", error.what());
        return 2;
    }
}
