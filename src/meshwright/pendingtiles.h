#pragma once

#include "meshwright/tileaccumulator.h"
#include "meshwright/tilefiles.h"

#include <set>
#include <string>
#include <vector>

namespace meshwright {

// The grid's counts per tile, kept in the ".pgdp" files of the "Process"
// folder. A file's counts go first into pending files beside them (the
// grid's counts so far plus the file's), which replace the grid's files only
// once the whole file has been read: a file that fails half-way adds
// nothing.
class PendingTiles
{
public:
    // The folder and the name stem as file system bytes.
    PendingTiles(std::string processFolder, std::string name, TileGeometry geometry);

    const TileGeometry& geometry() const { return m_geometry; }
    std::string tilePath(const TileIndex& index) const;

    // Adds positions of the current file to the tile's pending file.
    void add(const TileIndex& index, const TileCells& cells);
    bool failed() const { return !m_error.empty(); }
    const std::string& error() const { return m_error; }

    // The pending files become the grid's. False when one could not be
    // renamed; the others are in place.
    bool commit();
    // Drops the pending files of the current file.
    void discard();

    // Notes worth a warning that did not stop the file.
    std::vector<std::string> takeWarnings();

    // Tiles that have a ".pgdp" file of this grid.
    const std::set<TileIndex>& tiles() const { return m_committed; }
    // The grid's counts of a tile, read into a buffer that the next call
    // reuses (fresh memory costs more than reading); null, with the reason in
    // error, when its file cannot be read.
    const TileCounts* readTile(const TileIndex& index, std::string& error);

private:
    std::string pendingPath(const TileIndex& index) const { return tilePath(index) + ".pending"; }

    std::string m_processFolder;
    std::string m_name;
    TileGeometry m_geometry;
    std::set<TileIndex> m_committed;
    std::set<TileIndex> m_pending;
    TileCounts m_buffer;
    std::string m_error;
    std::vector<std::string> m_warnings;
};

} // namespace meshwright
