#pragma once

#include "meshwright/tiletypes.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <set>
#include <vector>

namespace meshwright {

// The names of one grid (one survey name) in a grid folder and its
// "Process" folder, and of the staging folder in which a new grid of that
// name is made before it takes the earlier one's place.
class GridFolderFiles
{
public:
    GridFolderFiles(QString gridFolder, QString name);

    const QString& gridFolder() const { return m_gridFolder; }
    const QString& processFolder() const { return m_processFolder; }
    const QString& name() const { return m_name; }

    QString trackPath() const;
    QString mosaicPath() const;

    // Where a run writes the whole of its grid until it is complete.
    QString stagingFolder() const;
    // The staging folder once its grid is complete and replaces the earlier
    // one.
    QString committedFolder() const;
    QString stagedTrackPath() const;
    QString stagedMosaicPath() const;

    // The files of the earlier grid of this name that a new grid with the
    // given tiles, and with or without a track, does not replace, relative
    // to the grid folder. Only what that grid wrote: the tiles its mosaic
    // lists by the engine's own names and their intermediate files, its
    // track when the new grid has none.
    // The earlier mosaic's tiles are given when there is an earlier mosaic.
    QStringList earlierGridLeftovers(const std::optional<std::vector<TileIndex>>& earlierTiles,
                                     const std::set<TileIndex>& tiles, bool newTrack) const;

private:
    QString m_gridFolder;
    QString m_processFolder;
    QString m_name;
};

} // namespace meshwright
