/*
 * Finds the database file that a fresh PROJ context would use, runs SQL on a database file through
 * SQLite, and writes a copy of a database whose layout minor version is one lower than its
 * source's.
 */
#include "projdbcopies.h"

#include <QFile>
#include <gtest/gtest.h>
#include <proj.h>
#include <sqlite3.h>

namespace zendel::testsupport {

QString installedProjDatabase()
{
    PJ_CONTEXT* ctx = proj_context_create();
    const char* path = proj_context_get_database_path(ctx);
    // Gives an empty string when PROJ finds no database.
    const QString result = QString::fromUtf8(path ? path : "");
    proj_context_destroy(ctx);
    return result;
}

bool runSql(const QString& database, const char* sql, QString& reason)
{
    sqlite3* db = nullptr;
    // exec runs only after a successful open; the error text is read from the handle before
    // sqlite3_close.
    bool done = sqlite3_open(database.toUtf8().constData(), &db) == SQLITE_OK &&
                sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!done)
        reason = QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory");
    sqlite3_close(db);
    return done;
}

void writeEarlierRelease(const QString& source, const QString& destination)
{
    QFile::remove(destination);
    ASSERT_TRUE(QFile::copy(source, destination));
    // Gives the owner write permission for the UPDATE, since the copy can carry a read-only mode.
    ASSERT_TRUE(QFile::setPermissions(destination, QFile::ReadOwner | QFile::WriteOwner));
    QString reason;
    ASSERT_TRUE(runSql(destination,
                       "UPDATE metadata SET value = CAST(value AS INTEGER) - 1 "
                       "WHERE key = 'DATABASE.LAYOUT.VERSION.MINOR'",
                       reason))
        << reason.toStdString();
}

} // namespace zendel::testsupport
