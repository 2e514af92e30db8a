#pragma once

#include "meshwright/tileindex.h"

#include <QString>
#include <QStringList>
#include <set>

namespace meshwright {

// The files of one grid (one survey name) in a grid folder and its
// "Process" folder. Only names that the engine makes are ever touched: files
// the user keeps there, and grids of other survey names, stay.
class GridFolderFiles
{
public:
    GridFolderFiles(QString gridFolder, QString name);

    QString trackPath() const;
    // Where the track of the grid being made grows until it is complete.
    QString pendingTrackPath() const;
    QString mosaicPath() const;

    // Removes the temporaries that an earlier run of this grid left when it
    // was stopped: half-written grids and intermediate files. Only while the
    // folder's lock is held, so that no running import loses its own.
    void removeStaleTemporaries() const;
    // Removes what an earlier grid of this name left that the new grid,
    // whose tiles are given, does not have: tiles in any of the forms the
    // engine wrote, and their intermediate files. The paths that could not
    // be removed.
    QStringList removeEarlierGrid(const std::set<TileIndex>& tiles) const;

private:
    QString m_gridFolder;
    QString m_processFolder;
    QString m_name;
};

} // namespace meshwright
