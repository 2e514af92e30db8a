#pragma once

#include "meshwright/store/pgdpfile.h"
#include "meshwright/store/stagingshards.h"
#include "meshwright/sys/scratchfile.h"
#include "meshwright/sys/uninitializedvector.h"
#include "meshwright/sys/workerpool.h"

#include <bitset>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace meshwright {

// The grid's counts, kept in the ".pgdp" files of the staging folder, and
// the counts of the file being gridded, kept apart until that file has been
// read whole: committing appends each tile's counted cells to its file, so a
// file costs writes in proportion to the cells it reached, however large the
// tiles are and however many files came before. A file that fails half-way
// adds nothing.
class GridCounts
{
public:
    // The staging folder and the name stem as file system bytes; the pool
    // counts the cells of many tiles at once.
    GridCounts(std::string stagingFolder, std::string name, TileGeometry geometry,
               WorkerPool& pool);

    // Makes a counting table for every thread of the pool, on the pool's
    // threads, before a large file is counted on all of them.
    void prepareForLargeFiles();

    const TileGeometry& geometry() const { return m_geometry; }
    std::string tilePath(const TileIndex& index) const;

    // Takes positions of the current file, which must stay in place until
    // countTaken() has been called.
    void add(const TileIndex& index, const TileCells& cells);
    // Counts the positions taken since the last call, by cell.
    void countTaken();
    bool failed() const { return !m_error.empty(); }
    const std::string& error() const { return m_error; }

    // Appends the current file's counts to the grid's files. False, with the
    // reason in error(), when one could not be written; every append of the
    // file is undone then.
    bool commit();
    // Forgets the current file's counts.
    void discard();

    // Tiles that have a ".pgdp" file of this grid.
    const std::set<TileIndex>& tiles() const { return m_tiles; }
    // Adds the grid's counts of a tile into a table taken with takeTable(),
    // marking their blocks; may be called from several threads at once.
    bool readTile(const TileIndex& index, TileCounts& counts, CountedBlocks& blocks,
                  std::string& error) const;

    // Tile-sized tables, one for each thread that works at once, for any
    // step of the grid; a table is all zero when it is taken and must be
    // given back so. May be called from several threads at once.
    TileCounts* takeTable();
    void giveBack(TileCounts* table);

private:
    // An all-zero table of a count per cell.
    std::unique_ptr<TileCounts> newTable() const;

    // The cells that one flush of the current file put in a tile; those of
    // the first groups may have moved to the scratch file.
    struct Group
    {
        TileIndex index;
        std::size_t count;
        bool spilled;
    };

    bool spill();
    // A part of one tile's positions taken for counting, and where its
    // pairs go.
    struct Piece
    {
        TileIndex index;
        TileCells cells;
        std::size_t offset;
        std::size_t pairs;
    };

    // The cells of one tile's positions, in the order they first came, with
    // their counts; the number of pairs.
    static std::size_t countCells(const TileCells& cells, TileCounts& tally, CellCount* counted);
    // Appends each tile's groups to its file, the tiles on the pool, each
    // in as few openings of its file as its pairs allow.
    bool appendGroups(std::vector<std::pair<std::string, std::int64_t>>& undo);

    std::string m_stagingFolder;
    std::string m_name;
    TileGeometry m_geometry;
    std::set<TileIndex> m_tiles;
    // The shard folders of the staging folder made so far.
    std::bitset<kStagingShards> m_shardsMade;
    std::vector<Group> m_groups;
    // Written by the counting before it is read, so never zero-filled.
    UninitializedVector<CellCount> m_cells;
    std::unique_ptr<ScratchFile> m_scratch;
    WorkerPool& m_pool;
    std::vector<std::pair<TileIndex, TileCells>> m_taken;
    std::vector<Piece> m_pieces;
    std::mutex m_tablesMutex;
    std::vector<std::unique_ptr<TileCounts>> m_tables;
    std::vector<TileCounts*> m_freeTables;
    std::string m_error;
};

} // namespace meshwright
