#pragma once

#include <QByteArray>
#include <QString>
#include <map>
#include <string>

namespace zendel::testsupport {

// Every file and folder below a folder, by path relative to it, with the
// bytes of each file (a link stands for where it points).
using FolderSnapshot = std::map<QString, QByteArray>;

FolderSnapshot snapshot(const QString& folder);

// Where two snapshots differ, a line for each name, leaving out new names
// below the given path; empty when they agree.
std::string differences(const FolderSnapshot& before, const FolderSnapshot& after,
                        const QString& leftOut = QString());

// The path of the file, folder or link of that name below a folder, at any
// depth; the path it would have at the folder's top when there is none.
QString findBelow(const QString& folder, const QString& name);

} // namespace zendel::testsupport
