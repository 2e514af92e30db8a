/*
 * Keeps the grid's per-tile cell counts across files. add() loads a tile's running counts (its
 * pending file, else this grid's committed file, else zeros), adds the file's positions and writes
 * the sum to the tile's pending file. commit() renames the pending files over the committed ones,
 * and discard() deletes them and clears the error. After add() fails, later adds do nothing until
 * discard().
 */
#include "meshwright/pendingtiles.h"

#include <cstdio>

namespace meshwright {

PendingTiles::PendingTiles(std::string processFolder, std::string name, TileGeometry geometry)
    : m_processFolder(std::move(processFolder)), m_name(std::move(name)), m_geometry(geometry)
{
}

std::string PendingTiles::tilePath(const TileIndex& index) const
{
    return m_processFolder + "/" + tileFileName(m_name, index, ".pgdp");
}

void PendingTiles::add(const TileIndex& index, const TileCells& cells)
{
    // Skipping every add after a failure leaves the pending files as they were for discard() to
    // remove.
    if (failed())
        return;
    const bool pending = m_pending.count(index) > 0;
    // Only files of this grid count: one of an earlier grid in the same
    // folder is overwritten.
    const bool earlier = !pending && m_committed.count(index) > 0;
    // Widened before multiplying; 512 cells a side gives 262144 counts.
    const std::size_t size = static_cast<std::size_t>(m_geometry.noCells) * m_geometry.noCells;
    std::string error;
    if (pending) {
        if (!readPgdpTile(pendingPath(index), m_geometry, index, m_buffer, error)) {
            m_error = error;
            return;
        }
    } else if (earlier && !readPgdpTile(tilePath(index), m_geometry, index, m_buffer, error)) {
        m_warnings.push_back("earlier counts of the tile are lost: " + error);
        m_buffer.assign(size, 0u);
    } else if (!earlier) {
        m_buffer.assign(size, 0u);
    }
    for (std::size_t i = 0; i < cells.count; ++i)
        ++m_buffer[cells.cells[i]];
    if (!writePgdpTile(pendingPath(index), m_geometry, index, m_buffer, m_error))
        return;
    // The tile is recorded only once its pending file was written.
    m_pending.insert(index);
}

const TileCounts* PendingTiles::readTile(const TileIndex& index, std::string& error)
{
    // The counts land in m_buffer, so the pointer is valid only until the next add or readTile.
    return readPgdpTile(tilePath(index), m_geometry, index, m_buffer, error) ? &m_buffer : nullptr;
}

bool PendingTiles::commit()
{
    bool renamed = true;
    for (const TileIndex& index : m_pending) {
        std::string error;
        if (renameFile(pendingPath(index), tilePath(index), error)) {
            m_committed.insert(index);
        } else {
            m_warnings.push_back(error);
            // Renaming goes on for the other tiles; this one stays out of tiles().
            renamed = false;
        }
    }
    // Cleared even when a rename failed.
    m_pending.clear();
    return renamed;
}

void PendingTiles::discard()
{
    for (const TileIndex& index : m_pending)
        std::remove(pendingPath(index).c_str());
    m_pending.clear();
    m_error.clear();
}

std::vector<std::string> PendingTiles::takeWarnings()
{
    std::vector<std::string> warnings;
    warnings.swap(m_warnings);
    return warnings;
}

} // namespace meshwright
