#include "support/foldersnapshot.h"

#include "support/datafolder.h"

#include <QDir>
#include <QDirIterator>
#include <QStringList>

namespace zendel::testsupport {

FolderSnapshot snapshot(const QString& folder)
{
    FolderSnapshot files;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files[QDir(folder).relativeFilePath(path)] =
            it.fileInfo().isDir() ? QByteArray("(folder)") : readAll(path);
    }
    return files;
}

std::string differences(const FolderSnapshot& before, const FolderSnapshot& after,
                        const QString& leftOut)
{
    QStringList names;
    for (const auto& [name, bytes] : before) {
        const auto found = after.find(name);
        if (found == after.end())
            names << "gone: " + name;
        else if (found->second != bytes)
            names << "changed: " + name;
    }
    for (const auto& entry : after) {
        if (before.count(entry.first) == 0 &&
            (leftOut.isEmpty() || !entry.first.startsWith(leftOut)))
            names << "new: " + entry.first;
    }
    return names.join('\n').toStdString();
}

} // namespace zendel::testsupport
