/*
 * Finds the files of one named grid in the grid folder and its Process subfolder, and deletes
 * them. It matches their whole names against patterns built from the escaped survey name and the
 * tile numbers. removeMatching() lists the plain files of a folder, skips those that do not match
 * or that keep() accepts, and deletes the rest. removeStaleTemporaries() deletes every matching
 * temporary. removeEarlierGrid() keeps only the GeoTIFF and intermediate files of the new grid's
 * tiles.
 */
#include "meshwright/gridfolderfiles.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace meshwright {

namespace {

// Removes the entries of the folder whose whole name matches the pattern and
// that keep() does not want; the paths that could not be removed.
template <class Keep>
QStringList removeMatching(const QString& folder, const QRegularExpression& pattern, Keep keep)
{
    QStringList failed;
    const QDir dir(folder);
    // Only files are listed, hidden and system ones included; subfolders are never touched.
    for (const QString& entry : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        const QRegularExpressionMatch match = pattern.match(entry);
        if (!match.hasMatch() || keep(match))
            continue;
        const QString path = dir.filePath(entry);
        if (!QFile::remove(path))
            failed << path;
    }
    return failed;
}

QRegularExpression wholeName(const QString& name, const QString& rest)
{
    // The anchors make the pattern cover the whole name. For name "s1", the pattern kTileNumbers +
    // "\\.pgdp" matches "s1_3_-2.pgdp" but not "xs1_3_-2.pgdp" or "s1_3_-2.pgdp.bak".
    return QRegularExpression("\\A" + QRegularExpression::escape(name) + rest + "\\z");
}

// Captures 1 and 2 are the tile's x and y, either of which may be negative.
const QString kTileNumbers = QStringLiteral("_(-?\\d+)_(-?\\d+)");

bool isTileOf(const QRegularExpressionMatch& match, const std::set<TileIndex>& tiles)
{
    bool xOk = false;
    bool yOk = false;
    // A number that does not fit in a long long fails to convert, so its file counts as no tile of
    // the set and is removed.
    const TileIndex index{match.captured(1).toLongLong(&xOk), match.captured(2).toLongLong(&yOk)};
    return xOk && yOk && tiles.count(index) > 0;
}

} // namespace

GridFolderFiles::GridFolderFiles(QString gridFolder, QString name)
    : m_gridFolder(std::move(gridFolder)),
      m_processFolder(QDir(m_gridFolder).filePath(QStringLiteral("Process"))),
      m_name(std::move(name))
{
}

QString GridFolderFiles::trackPath() const
{
    return QDir(m_gridFolder).filePath(m_name + QStringLiteral("_track.csv"));
}

QString GridFolderFiles::pendingTrackPath() const
{
    return trackPath() + QStringLiteral(".tmp");
}

QString GridFolderFiles::mosaicPath() const
{
    return QDir(m_gridFolder).filePath(m_name + QStringLiteral(".vrt"));
}

void GridFolderFiles::removeStaleTemporaries() const
{
    const auto removeAll = [](const QRegularExpressionMatch&) { return false; };
    removeMatching(
        m_gridFolder,
        wholeName(m_name, "(" + kTileNumbers + "\\.(tif|asc|prj)|\\.vrt|_track\\.csv)\\.tmp"),
        removeAll);
    removeMatching(m_processFolder, wholeName(m_name, kTileNumbers + "\\.pgdp\\.pending"),
                   removeAll);
}

QStringList GridFolderFiles::removeEarlierGrid(const std::set<TileIndex>& tiles) const
{
    QStringList failed = removeMatching(
        m_gridFolder, wholeName(m_name, kTileNumbers + "\\.(tif|asc|prj)"),
        [&tiles](const QRegularExpressionMatch& match) {
            // Capture 3 is the extension. Only the .tif of a tile in the new set stays, while its
            // .asc and .prj are removed.
            return match.captured(3) == QLatin1String("tif") && isTileOf(match, tiles);
        });
    failed << removeMatching(
        m_processFolder, wholeName(m_name, kTileNumbers + "\\.pgdp"),
        [&tiles](const QRegularExpressionMatch& match) { return isTileOf(match, tiles); });
    return failed;
}

} // namespace meshwright
