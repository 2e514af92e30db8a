/*
 * Buffers each position's cell in file order, with runs marking where the tile changes. On flush,
 * a counting sort regroups the cells by tile before each tile goes to the sink. Slots number the
 * tiles in the order they are first seen.
 */
#include "meshwright/grid/cellcollector.h"

#include <algorithm>
#include <cstring>

namespace meshwright {

CellCollector::CellCollector(int cellSize, int noCells, Sink sink, std::uint32_t maxPositions,
                             Flushed flushed)
    : m_cellSize(cellSize), m_tileShift(0), m_cellMask(noCells - 1), m_sink(std::move(sink)),
      m_flushed(std::move(flushed)), m_maxPositions(std::max<std::uint32_t>(maxPositions, 1))
{
    // m_tileShift becomes log2 of the cell count; for example, 256 cells give 8.
    while ((1 << m_tileShift) < noCells)
        ++m_tileShift;
}

std::uint32_t CellCollector::slotOf(const TileIndex& tile)
{
    const auto [found, isNew] =
        m_slots.try_emplace(tile, static_cast<std::uint32_t>(m_tiles.size()));
    if (isNew)
        m_tiles.push_back(tile);
    return found->second;
}

void CellCollector::flush()
{
    if (!m_cells.empty()) {
        // Gathers the runs of each tile behind one another: sizes, then
        // where each tile begins, then the runs copied into place.
        const auto runEnd = [this](std::size_t run) {
            return run + 1 < m_runs.size() ? m_runs[run + 1].begin : m_cells.size();
        };
        // Each tile's cell count goes one slot up, and prefix sums then turn the counts into start
        // offsets. For example, runs of 3 cells in slot 1, 2 in slot 0 and 4 in slot 1 give
        // [0,2,7], then starts [0,2,9].
        m_starts.assign(m_tiles.size() + 1, 0);
        for (std::size_t run = 0; run < m_runs.size(); ++run)
            m_starts[m_runs[run].slot + 1] += runEnd(run) - m_runs[run].begin;
        for (std::size_t slot = 1; slot < m_starts.size(); ++slot)
            m_starts[slot] += m_starts[slot - 1];
        m_gathered.resize(m_cells.size());
        for (std::size_t run = 0; run < m_runs.size(); ++run) {
            const std::size_t size = runEnd(run) - m_runs[run].begin;
            std::memcpy(m_gathered.data() + m_starts[m_runs[run].slot],
                        m_cells.data() + m_runs[run].begin, size * sizeof(std::uint32_t));
            m_starts[m_runs[run].slot] += size;
        }
        // Each start has moved on to where the next tile's begin.
        std::size_t begin = 0;
        for (std::size_t slot = 0; slot < m_tiles.size(); ++slot) {
            m_sink(m_tiles[slot], TileCells{m_gathered.data() + begin, m_starts[slot] - begin});
            begin = m_starts[slot];
        }
        if (m_flushed)
            m_flushed();
    }
    discard();
}

void CellCollector::discard()
{
    m_cells.clear();
    // Clearing the runs makes the next addCell start a new run, even in the same tile, because
    // slots are numbered afresh.
    m_runs.clear();
    m_tiles.clear();
    m_slots.clear();
}

} // namespace meshwright
