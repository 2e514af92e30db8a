/*
 * Keeps up to m_residentTiles count tables in slots, found by a linear search and stamped from a
 * use clock. When every slot is taken, the least recently used tile goes to the sink and its slot,
 * zeroed, takes the new tile. flush and discard keep the slots' memory but empty them, and both
 * clear the cached pointer add() uses, since its slot no longer holds that tile.
 */
#include "tileaccumulator.h"

#include <algorithm>

namespace meshwright {

TileAccumulator::TileAccumulator(int cellSize, int noCells, Sink sink, std::size_t residentTiles)
    : m_cellSize(cellSize), m_noCells(noCells), m_tileShift(0), m_cellMask(noCells - 1),
      m_sink(std::move(sink)), m_residentTiles(std::max<std::size_t>(residentTiles, 1))
{
    // m_tileShift becomes log2 of noCells, e.g. 4 for 16 cells.
    while ((1 << m_tileShift) < noCells)
        ++m_tileShift;
    m_slots.reserve(m_residentTiles);
}

void TileAccumulator::empty(Slot& slot)
{
    std::fill(slot.counts.begin(), slot.counts.end(), 0u);
    slot.inUse = false;
}

std::uint32_t* TileAccumulator::countsOf(const TileIndex& index)
{
    Slot* unused = nullptr;
    Slot* leastRecent = nullptr;
    // Every in-use slot is checked before an unused one is taken, so a tile never gets two slots.
    for (Slot& slot : m_slots) {
        if (!slot.inUse) {
            unused = &slot;
        } else if (slot.index == index) {
            slot.lastUse = ++m_useClock;
            return slot.counts.data();
        } else if (leastRecent == nullptr || slot.lastUse < leastRecent->lastUse) {
            leastRecent = &slot;
        }
    }
    Slot* target = unused;
    if (target == nullptr && m_slots.size() < m_residentTiles) {
        m_slots.emplace_back();
        target = &m_slots.back();
        target->counts.assign(static_cast<std::size_t>(m_noCells) * m_noCells, 0u);
    }
    if (target == nullptr) {
        target = leastRecent;
        // The evicted tile's counts reach the sink before they are zeroed.
        m_sink(target->index, target->counts);
        empty(*target);
    }
    target->index = index;
    target->inUse = true;
    target->lastUse = ++m_useClock;
    return target->counts.data();
}

void TileAccumulator::flush()
{
    for (Slot& slot : m_slots) {
        if (slot.inUse) {
            m_sink(slot.index, slot.counts);
            empty(slot);
        }
    }
    m_lastCounts = nullptr;
}

void TileAccumulator::discard()
{
    for (Slot& slot : m_slots) {
        if (slot.inUse)
            empty(slot);
    }
    m_lastCounts = nullptr;
}

} // namespace meshwright
