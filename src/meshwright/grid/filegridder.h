#pragma once

#include "meshwright/grid/cellcollector.h"
#include "meshwright/grid/projectioncopies.h"
#include "meshwright/store/trackspool.h"
#include "meshwright/sys/uninitializedvector.h"

#include <QString>
#include <cstddef>
#include <proj.h>
#include <string>
#include <vector>

namespace meshwright {

struct FileGridResult
{
    bool ok = false;
    // Why the file added nothing, when ok is false.
    std::string reason;
    // Usable positions that the transformation could not place.
    std::size_t unprojected = 0;
};

// Walks a raw file's datagrams, projects every usable position with the
// transformation (longitude and latitude in degrees in, easting and northing
// out) and adds it to cells and track in file order. A large file is read,
// projected and counted on several threads at once, each projecting thread
// with a copy of the transformation of its own; a small one on the caller's
// thread. The batches that carry positions from step to step are kept from
// file to file.
class FileGridder
{
public:
    FileGridder();
    ~FileGridder();
    FileGridder(const FileGridder&) = delete;
    FileGridder& operator=(const FileGridder&) = delete;

    // Whether the file is read, projected and counted on all cores: the
    // machinery for that (threads, per-thread tables, buffers of megabytes)
    // is made for the first such file only. Made for every grid, it had a
    // batch import of 100 positions take 0.22 s instead of 0.10 s, where
    // the program's start alone takes 0.06 s.
    static bool isLargeFile(const QString& path);

    // Grids the file on all cores when large, as isLargeFile() told the
    // caller, which made its own machinery for large files on that answer.
    // On failure cells and track may hold a part of the file, which the
    // caller discards. Called on the thread that owns the transformation.
    FileGridResult gridFile(const QString& path, bool large, PJ* transformation,
                            CellCollector& cells, TrackSpool& track);

    // Positions on their way from one step to the next.
    struct Batch;

private:
    FileGridResult gridOnThisThread(const QString& path, PJ* transformation, CellCollector& cells,
                                    TrackSpool& track);
    FileGridResult gridOnAllCores(const QString& path, PJ* transformation, CellCollector& cells,
                                  TrackSpool& track);

    // Gives the gridder at least count batches.
    void useBatches(std::size_t count);

    std::vector<Batch> m_batches;
    UninitializedVector<unsigned char> m_arena;
    ProjectionCopies m_copies;
};

} // namespace meshwright
