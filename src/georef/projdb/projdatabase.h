#pragma once

#include "georef/projdb/projdbfiles.h"
#include "georef/projdb/sourceidentity.h"

#include <optional>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace zendel::projdb {

// Raised for a file that is no SQLite database at all.
class NotADatabase : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A copy of PROJ's database as zendel-projdb prepares it, or one that it
// asks about. Every failure raises with a text that names the database by
// its label, a damaged one as "corrupt".
class ProjDatabase
{
public:
    // The file, opened to read; the label is its path.
    explicit ProjDatabase(const std::string& path);
    // The bytes of a file as a database in memory, where it is prepared so
    // that nothing of it reaches the disk before it is whole and checked.
    ProjDatabase(FileBytes bytes, const std::string& label);
    ~ProjDatabase();
    ProjDatabase(const ProjDatabase&) = delete;
    ProjDatabase& operator=(const ProjDatabase&) = delete;

    bool isPrepared();
    // The source that the preparation recorded; none when the database is
    // not prepared, or was prepared by a build that recorded none.
    std::optional<SourceIdentity> preparedFrom();

    // Raises unless the database has the layout version of PROJ's.
    void requireProjLayout();
    // Drops the triggers and adds the name indexes, unless that was done
    // before, and records the source, all in one transaction.
    void prepare(const SourceIdentity& source);
    // Raises when SQLite finds the database damaged.
    void checkIntegrity();

    // The database's bytes, valid while the object lives and is unchanged.
    const unsigned char* image(std::int64_t& size);

private:
    void open(const std::string& name, int flags);
    void execute(const std::string& sql);
    // The first column of every row the query gives, as text.
    std::vector<std::string> column(const std::string& sql);
    [[noreturn]] void fail(const std::string& what) const;

    std::string m_label;
    sqlite3* m_db = nullptr;
    unsigned char* m_image = nullptr; // a copy of the image, when SQLite had to make one
};

} // namespace zendel::projdb
