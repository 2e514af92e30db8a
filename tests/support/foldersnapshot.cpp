/*
 * Records a folder tree as a sorted map from relative path to content, and compares two such
 * records. snapshot walks every entry, hidden and system ones included, and stores a file's bytes,
 * a marker for a folder, or a link's target. differences lists the names that are gone, changed or
 * new, and findBelow searches the tree for a name.
 */
#include "support/foldersnapshot.h"

#include "support/datafolder.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QStringList>

namespace zendel::testsupport {

FolderSnapshot snapshot(const QString& folder)
{
    FolderSnapshot files;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        // A link is taken as where it points: a test may point one at a
        // device such as /dev/full, which reads without end.
        QByteArray content;
        // Checked before isDir because isDir follows the link; the link is neither read nor
        // descended into.
        if (info.isSymLink())
            content = "(link to " + info.symLinkTarget().toUtf8() + ")";
        else if (info.isDir())
            content = "(folder)";
        else
            content = readAll(path);
        // Keys are relative, so a snapshot does not depend on where the root lies.
        files[QDir(folder).relativeFilePath(path)] = content;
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
    // leftOut is a plain prefix of the relative path and hides only new names; a name below it
    // that is gone or changed is still listed. With leftOut "state", for example, a new
    // "state/x.log" is left out.
    for (const auto& entry : after) {
        if (before.count(entry.first) == 0 &&
            (leftOut.isEmpty() || !entry.first.startsWith(leftOut)))
            names << "new: " + entry.first;
    }
    // The map is sorted, so lines come out in name order within each of the two passes; when
    // nothing differs, the result is an empty string.
    return names.join('\n').toStdString();
}

QString findBelow(const QString& folder, const QString& name)
{
    QDirIterator found(folder, {name}, QDir::AllEntries | QDir::Hidden | QDir::System,
                       QDirIterator::Subdirectories);
    // Gives the first match in the iterator's order.
    return found.hasNext() ? found.next() : folder + "/" + name;
}

} // namespace zendel::testsupport
