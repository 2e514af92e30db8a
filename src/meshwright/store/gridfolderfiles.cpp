/*
 * Builds the paths of one grid from a grid folder and a name: the track and mosaic at the top, and
 * staging and committed folders under Process. For grid folder "/g" and name "s1", trackPath is
 * "/g/s1_track.csv" and stagingFolder is "/g/Process/s1.building". earlierGridLeftovers lists,
 * relative to the grid folder, the earlier grid's files that a new grid leaves behind.
 */
#include "meshwright/store/gridfolderfiles.h"

#include "meshwright/store/outputfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace meshwright {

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

QString GridFolderFiles::mosaicPath() const
{
    return QDir(m_gridFolder).filePath(m_name + QStringLiteral(".vrt"));
}

QString GridFolderFiles::stagingFolder() const
{
    return QDir(m_processFolder).filePath(m_name + QStringLiteral(".building"));
}

QString GridFolderFiles::committedFolder() const
{
    // Differs from the staging folder only by its suffix, so committing is one rename within
    // Process.
    return QDir(m_processFolder).filePath(m_name + QStringLiteral(".replacing"));
}

QString GridFolderFiles::stagedTrackPath() const
{
    // The staged track keeps the final file name, so moving it into the grid folder needs no
    // renaming.
    return QDir(stagingFolder()).filePath(m_name + QStringLiteral("_track.csv"));
}

QString GridFolderFiles::stagedMosaicPath() const
{
    return QDir(stagingFolder()).filePath(m_name + QStringLiteral(".vrt"));
}

QStringList
GridFolderFiles::earlierGridLeftovers(const std::optional<std::vector<TileIndex>>& earlierTiles,
                                      const std::set<TileIndex>& tiles, bool newTrack) const
{
    QStringList leftovers;
    if (earlierTiles) {
        const std::string name = nativePath(m_name);
        for (const TileIndex& index : *earlierTiles) {
            // A tile the new grid also has is overwritten, not left over.
            if (tiles.count(index) > 0)
                continue;
            leftovers << QFile::decodeName(tileFileName(name, index, ".tif").c_str());
            // Intermediate files lie in Process, hence the prefix.
            leftovers << QStringLiteral("Process/") +
                             QFile::decodeName(tileFileName(name, index, ".pgdp").c_str());
        }
    }
    if (!newTrack && QFileInfo(trackPath()).isFile())
        leftovers << QFileInfo(trackPath()).fileName();
    // Repeated indices in the earlier mosaic would otherwise list a file twice.
    leftovers.removeDuplicates();
    return leftovers;
}

} // namespace meshwright
