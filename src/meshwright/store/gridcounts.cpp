#include "meshwright/store/gridcounts.h"

#include "meshwright/store/outputfiles.h"
#include "meshwright/store/stagingshards.h"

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

GridCounts::GridCounts(std::string stagingFolder, std::string name, TileGeometry geometry,
                       WorkerPool& pool)
    : m_stagingFolder(std::move(stagingFolder)), m_name(std::move(name)), m_geometry(geometry),
      m_pool(pool)
{
}

void GridCounts::prepareForLargeFiles()
{
    if (m_tables.size() >= m_pool.size())
        return;
    // The pool's threads count at once, each in a table of its own (1 MB
    // for 512 cells a side): made by the pool's threads before the file is
    // read, rather than in the file's first count, where the other threads
    // would wait for them. A small file counts in the one table it takes.
    std::vector<std::unique_ptr<TileCounts>> made(m_pool.size() - m_tables.size());
    m_pool.run(made.size(), [&](std::size_t i) { made[i] = newTable(); });
    for (std::unique_ptr<TileCounts>& table : made) {
        m_freeTables.push_back(table.get());
        m_tables.push_back(std::move(table));
    }
}

std::string GridCounts::tilePath(const TileIndex& index) const
{
    return stagedTilePath(m_stagingFolder, m_name, index, ".pgdp");
}

void GridCounts::add(const TileIndex& index, const TileCells& cells)
{
    if (!failed() && cells.count > 0)
        m_taken.emplace_back(index, cells);
}

std::unique_ptr<TileCounts> GridCounts::newTable() const
{
    return std::make_unique<TileCounts>(std::size_t(m_geometry.noCells) * m_geometry.noCells, 0u);
}

TileCounts* GridCounts::takeTable()
{
    std::lock_guard<std::mutex> lock(m_tablesMutex);
    if (m_freeTables.empty()) {
        m_tables.push_back(newTable());
        return m_tables.back().get();
    }
    TileCounts* table = m_freeTables.back();
    m_freeTables.pop_back();
    return table;
}

void GridCounts::giveBack(TileCounts* table)
{
    std::lock_guard<std::mutex> lock(m_tablesMutex);
    m_freeTables.push_back(table);
}

std::size_t GridCounts::countCells(const TileCells& cells, TileCounts& tally, CellCount* counted)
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

void GridCounts::countTaken()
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
    // A table per range of pieces, not per piece: taking one waits on the
    // other threads.
    auto countPieces = [&](std::size_t first, std::size_t last) {
        TileCounts* table = takeTable();
        for (std::size_t i = first; i < last; ++i) {
            Piece& piece = m_pieces[i];
            piece.pairs = countCells(piece.cells, *table, m_cells.data() + held + piece.offset);
        }
        giveBack(table);
    };
    // A file of no more positions than a piece is counted on this thread.
    if (positions > kPiecePositions)
        m_pool.runRanges(m_pieces.size(), countPieces);
    else
        countPieces(0, m_pieces.size());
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

bool GridCounts::spill()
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

bool GridCounts::appendGroups(std::vector<std::pair<std::string, std::int64_t>>& undo)
{
    // Where each group's pairs are: in memory, or in the scratch file, which
    // holds the spilled groups one after the other.
    struct Part
    {
        const CellCount* held;
        std::uint64_t spilledAt;
        std::size_t count;
    };
    struct TileAppend
    {
        TileIndex index;
        std::vector<Part> parts;
        std::int64_t sizeBefore = 0;
        // Whether the file was opened for this file's counts, and so may
        // need undoing.
        bool started = false;
        bool ok = false;
        std::string error;
    };
    if (m_scratch && !m_scratch->finishWriting()) {
        m_error = m_scratch->error();
        return false;
    }
    std::vector<TileAppend> appends;
    std::map<TileIndex, std::size_t> slots;
    std::size_t held = 0;
    std::uint64_t spilledAt = 0;
    for (const Group& group : m_groups) {
        const auto [slot, isNew] = slots.try_emplace(group.index, appends.size());
        if (isNew)
            appends.push_back({group.index, {}, 0, false, false, {}});
        if (group.spilled) {
            appends[slot->second].parts.push_back({nullptr, spilledAt, group.count});
            spilledAt += group.count * sizeof(CellCount);
        } else {
            appends[slot->second].parts.push_back({m_cells.data() + held, 0, group.count});
            held += group.count;
        }
    }
    // Spilled pairs are read back a few megabytes at a time: a tile that a
    // long file kept coming back to may have far more.
    constexpr std::size_t kReadBackPairs = std::size_t(1) << 19;
    const auto appendTile = [&](std::size_t i) {
        TileAppend& append = appends[i];
        std::vector<CellCount> readBack;
        std::vector<CellRun> runs;
        bool first = true;
        for (std::size_t part = 0; part < append.parts.size();) {
            runs.clear();
            readBack.clear();
            // The spilled parts of one opening share the buffer, so it is
            // sized before any run points into it.
            std::size_t end = part;
            std::size_t spilledPairs = 0;
            for (; end < append.parts.size(); ++end) {
                const Part& next = append.parts[end];
                if (next.held == nullptr) {
                    if (spilledPairs > 0 && spilledPairs + next.count > kReadBackPairs)
                        break;
                    spilledPairs += next.count;
                }
            }
            readBack.resize(spilledPairs);
            std::size_t filled = 0;
            for (std::size_t p = part; p < end; ++p) {
                const Part& piece = append.parts[p];
                if (piece.held != nullptr) {
                    runs.push_back({piece.held, piece.count});
                    continue;
                }
                if (!m_scratch->readAt(piece.spilledAt, readBack.data() + filled,
                                       piece.count * sizeof(CellCount), append.error))
                    return;
                runs.push_back({readBack.data() + filled, piece.count});
                filled += piece.count;
            }
            // A tile that no file of this grid has reached yet starts afresh.
            std::int64_t sizeBefore = 0;
            const bool fresh = first && m_tiles.count(append.index) == 0;
            const bool appended = appendPgdpCells(tilePath(append.index), m_geometry, append.index,
                                                  fresh, runs, sizeBefore, append.error);
            if (first) {
                append.sizeBefore = sizeBefore;
                append.started = true;
            }
            if (!appended)
                return;
            first = false;
            part = end;
        }
        append.ok = true;
    };
    for (const TileAppend& append : appends) {
        const int shard = stagingShardOf(append.index);
        if (m_tiles.count(append.index) > 0 || m_shardsMade[std::size_t(shard)])
            continue;
        if (!makeStagingShard(m_stagingFolder, shard, m_error))
            return false;
        m_shardsMade.set(std::size_t(shard));
    }
    m_pool.run(appends.size(), appendTile, WorkerPool::kTilesForThreads);
    bool ok = true;
    for (const TileAppend& append : appends) {
        if (append.started)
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

bool GridCounts::commit()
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

void GridCounts::discard()
{
    m_taken.clear();
    m_groups.clear();
    m_cells.clear();
    m_scratch.reset();
    m_error.clear();
}

bool GridCounts::readTile(const TileIndex& index, TileCounts& counts, CountedBlocks& blocks,
                          std::string& error) const
{
    return addPgdpTile(tilePath(index), m_geometry, index, counts, blocks, error);
}

} // namespace meshwright
