#pragma once

#include "support/programrun.h"

#include <QString>
#include <QStringList>

// Copies of PROJ's installed database for the tests of its preparation, of
// the set-up that installs it and of the program that reads it.
namespace zendel::testsupport {

// The database PROJ finds by itself.
QString installedProjDatabase();

// A copy of the database as an earlier release of PROJ's would be: its
// layout's minor version one lower, which PROJ refuses; the same size, all
// else the same.
void writeEarlierRelease(const QString& source, const QString& destination);

// Runs SQL on a database file; false, with SQLite's reason, when it fails.
bool runSql(const QString& database, const char* sql, QString& reason);

} // namespace zendel::testsupport
