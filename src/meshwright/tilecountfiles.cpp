#include "meshwright/tilecountfiles.h"

#include "meshwright/tilefiles.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

namespace meshwright {

namespace {

// The counts of a file held in memory before they go to the scratch file:
// 4 MB.
constexpr std::size_t kMaxHeldCells = std::size_t(1) << 19;

} // namespace

TileCountFiles::TileCountFiles(std::string processFolder, std::string name, TileGeometry geometry,
                               WorkerPool& pool)
    : m_processFolder(std::move(processFolder)), m_name(std::move(name)), m_geometry(geometry),
      m_pool(pool)
{
    // The pool's threads count at once, each in a table of its own: made
    // here, by the pool's threads, which start with it, rather than in the
    // first file's count, where the other threads would wait for them.
    std::vector<std::unique_ptr<TileCounts>> made(m_pool.size());
    const std::size_t cells = std::size_t(m_geometry.noCells) * m_geometry.noCells;
    m_pool.run(made.size(),
               [&](std::size_t i) { made[i] = std::make_unique<TileCounts>(cells, 0u); });
    for (std::unique_ptr<TileCounts>& table : made) {
        m_freeTables.push_back(table.get());
        m_tables.push_back(std::move(table));
    }
}

std::string TileCountFiles::tilePath(const TileIndex& index) const
{
    return m_processFolder + "/" + tileFileName(m_name, index, ".pgdp");
}

void TileCountFiles::add(const TileIndex& index, const TileCells& cells)
{
    if (!failed() && cells.count > 0)
        m_taken.emplace_back(index, cells);
}

TileCounts* TileCountFiles::takeTable()
{
    std::lock_guard<std::mutex> lock(m_tablesMutex);
    if (m_freeTables.empty()) {
        m_tables.push_back(std::make_unique<TileCounts>(
            static_cast<std::size_t>(m_geometry.noCells) * m_geometry.noCells, 0u));
        return m_tables.back().get();
    }
    TileCounts* table = m_freeTables.back();
    m_freeTables.pop_back();
    return table;
}

void TileCountFiles::giveBack(TileCounts* table)
{
    std::lock_guard<std::mutex> lock(m_tablesMutex);
    m_freeTables.push_back(table);
}

std::size_t TileCountFiles::countCells(const TileCells& cells, TileCounts& tally,
                                       CellCount* counted)
{
    // Counted in a tile-sized table, then read off in the order the cells
    // came, which leaves the table zero again: no sorting, no clearing.
    for (std::size_t i = 0; i < cells.count; ++i)
        ++tally[cells.cells[i]];
    std::size_t pairs = 0;
    for (std::size_t i = 0; i < cells.count; ++i) {
        std::uint32_t& count = tally[cells.cells[i]];
        if (count != 0) {
            counted[pairs++] = {cells.cells[i], count};
            count = 0;
        }
    }
    return pairs;
}

void TileCountFiles::countTaken()
{
    if (m_taken.empty())
        return;
    // A tile's positions are counted in pieces, so that the pool can share
    // the work however the positions fall; a cell may then have a pair in
    // more than one piece, which the file format allows.
    constexpr std::size_t kPiecePositions = 65536;
    m_pieces.clear();
    std::size_t positions = 0;
    for (const auto& [index, cells] : m_taken) {
        for (std::size_t first = 0; first < cells.count; first += kPiecePositions) {
            const std::size_t count = std::min(kPiecePositions, cells.count - first);
            m_pieces.push_back({index, TileCells{cells.cells + first, count}, positions, 0});
            positions += count;
        }
    }
    m_taken.clear();
    // A piece has at most a pair per position, so each counts straight into
    // a stretch of m_cells of its own, and the stretches are closed up
    // after. Room grows in large steps: growing it by a little for each file
    // would move and touch the whole of it each time.
    constexpr std::size_t kGrowth = std::size_t(1) << 18;
    const std::size_t held = m_cells.size();
    const std::size_t room = held + positions;
    if (m_cells.capacity() < room)
        m_cells.reserve((room + kGrowth - 1) / kGrowth * kGrowth);
    m_cells.resize(room);
    auto countPiece = [&](std::size_t i) {
        TileCounts* table = takeTable();
        Piece& piece = m_pieces[i];
        piece.pairs = countCells(piece.cells, *table, m_cells.data() + held + piece.offset);
        giveBack(table);
    };
    if (m_pieces.size() == 1)
        countPiece(0);
    else
        m_pool.run(m_pieces.size(), countPiece);
    std::size_t end = held;
    for (const Piece& piece : m_pieces) {
        std::memmove(m_cells.data() + end, m_cells.data() + held + piece.offset,
                     piece.pairs * sizeof(CellCount));
        end += piece.pairs;
        m_groups.push_back({piece.index, piece.pairs, false});
    }
    m_cells.resize(end);
    if (m_cells.size() >= kMaxHeldCells)
        spill();
}

bool TileCountFiles::spill()
{
    if (!m_scratch)
        m_scratch = std::make_unique<ScratchFile>();
    if (!m_scratch->write(m_cells.data(), m_cells.size() * sizeof(CellCount))) {
        m_error = m_scratch->error();
        return false;
    }
    for (Group& group : m_groups)
        group.spilled = true;
    m_cells.clear();
    return true;
}

bool TileCountFiles::appendGroups(std::vector<std::pair<std::string, std::int64_t>>& undo)
{
    if (m_scratch)
        return appendSpilledGroups(undo);
    // Every tile's pairs are in memory: the tiles are appended on the pool,
    // each in one opening of its file, its groups in their order.
    struct TileAppend
    {
        TileIndex index;
        std::vector<CellRun> runs;
        std::int64_t sizeBefore = 0;
        bool ok = false;
        std::string error;
    };
    std::vector<TileAppend> appends;
    std::map<TileIndex, std::size_t> slots;
    std::size_t held = 0;
    for (const Group& group : m_groups) {
        const auto [slot, isNew] = slots.try_emplace(group.index, appends.size());
        if (isNew)
            appends.push_back({group.index, {}, 0, false, {}});
        appends[slot->second].runs.push_back({m_cells.data() + held, group.count});
        held += group.count;
    }
    m_pool.run(appends.size(), [&](std::size_t i) {
        TileAppend& append = appends[i];
        // A tile that no file of this grid has reached yet starts afresh,
        // over a file an earlier grid may have left.
        append.ok = appendPgdpCells(tilePath(append.index), m_geometry, append.index,
                                    m_tiles.count(append.index) == 0, append.runs,
                                    append.sizeBefore, append.error);
    });
    bool ok = true;
    for (const TileAppend& append : appends) {
        undo.emplace_back(tilePath(append.index), append.sizeBefore);
        if (!append.ok && ok) {
            m_error = append.error;
            ok = false;
        }
    }
    if (ok) {
        for (const TileAppend& append : appends)
            m_tiles.insert(append.index);
    }
    return ok;
}

bool TileCountFiles::appendSpilledGroups(std::vector<std::pair<std::string, std::int64_t>>& undo)
{
    std::set<TileIndex> touched;
    std::vector<CellCount> spilled;
    std::size_t held = 0;
    if (m_scratch && !m_scratch->rewind()) {
        m_error = m_scratch->error();
        return false;
    }
    for (const Group& group : m_groups) {
        const CellCount* cells = nullptr;
        if (group.spilled) {
            spilled.resize(group.count);
            if (!m_scratch->read(spilled.data(), group.count * sizeof(CellCount))) {
                m_error = m_scratch->error();
                return false;
            }
            cells = spilled.data();
        } else {
            cells = m_cells.data() + held;
            held += group.count;
        }
        // A tile that no file of this grid has reached yet starts afresh,
        // over a file an earlier grid may have left.
        const bool fresh = m_tiles.count(group.index) == 0 && touched.count(group.index) == 0;
        const std::string path = tilePath(group.index);
        std::int64_t sizeBefore = 0;
        const bool ok = appendPgdpCells(path, m_geometry, group.index, fresh,
                                        {CellRun{cells, group.count}}, sizeBefore, m_error);
        if (touched.insert(group.index).second)
            undo.emplace_back(path, sizeBefore);
        if (!ok)
            return false;
    }
    m_tiles.insert(touched.begin(), touched.end());
    return true;
}

bool TileCountFiles::commit()
{
    std::vector<std::pair<std::string, std::int64_t>> undo;
    const bool ok = !failed() && appendGroups(undo);
    if (!ok) {
        for (const auto& [path, size] : undo) {
            std::string ignored;
            truncatePgdpFile(path, size, ignored);
        }
    }
    m_groups.clear();
    m_cells.clear();
    m_scratch.reset();
    return ok;
}

void TileCountFiles::discard()
{
    m_taken.clear();
    m_groups.clear();
    m_cells.clear();
    m_scratch.reset();
    m_error.clear();
}

bool TileCountFiles::readTile(const TileIndex& index, TileCounts& counts, std::string& error) const
{
    return readPgdpTile(tilePath(index), m_geometry, index, counts, error);
}

} // namespace meshwright
