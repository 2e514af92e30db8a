#include "meshwright/grid/filegridder.h"

#include "georef/datagramwalk.h"
#include "meshwright/grid/tracklines.h"
#include "meshwright/sys/coreplacement.h"
#include "meshwright/sys/uninitializedvector.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace meshwright {

namespace {

using zendel::georef::DatagramView;
using zendel::georef::DatagramWalk;
using zendel::georef::WalkStep;

// Large enough to make the per-call cost of the transformation vanish, small
// enough for the batches in flight to stay in the cache. The fuzz target's
// build sets a few positions, so that an input of a few of them fills
// several batches.
#ifndef MESHWRIGHT_BATCH_SIZE
#define MESHWRIGHT_BATCH_SIZE 16384
#endif
constexpr std::size_t kBatchSize = MESHWRIGHT_BATCH_SIZE;
// Below this size a file is done on the caller's thread: starting threads
// would cost more than they save.
constexpr qint64 kParallelFileSize = qint64(8) << 20;

// One thread fewer than the cores, at least two. The fuzz target's build
// sets a number of its own: each input starts the threads afresh, and on a
// machine of many cores starting them all would take most of its time.
std::size_t projectingThreads()
{
#ifdef MESHWRIGHT_PROJECTING_THREADS
    return MESHWRIGHT_PROJECTING_THREADS;
#else
    const unsigned cores = std::thread::hardware_concurrency();
    return std::max<std::size_t>(2, cores > 1 ? cores - 1 : 1);
#endif
}

} // namespace

struct FileGridder::Batch
{
    // Longitudes, then eastings; latitudes, then northings.
    double* x = nullptr;
    double* y = nullptr;
    // The cells of the projected points, found by the projecting thread;
    // unplaced marks the points that have none.
    std::int64_t* cellX = nullptr;
    std::int64_t* cellY = nullptr;
    bool* unplaced = nullptr;
    // The track lines of the placed points, formatted by the projecting
    // thread.
    char* text = nullptr;
    // The room a batch takes in the gridder's arena.
    static constexpr std::size_t kBytes =
        (kBatchSize * (4 * sizeof(double) + sizeof(bool) + kMaxTrackLineSize) + 63) / 64 * 64;

    void place(unsigned char* memory)
    {
        x = reinterpret_cast<double*>(memory);
        y = x + kBatchSize;
        cellX = reinterpret_cast<std::int64_t*>(y + kBatchSize);
        cellY = cellX + kBatchSize;
        unplaced = reinterpret_cast<bool*>(cellY + kBatchSize);
        text = reinterpret_cast<char*>(unplaced + kBatchSize);
    }

    std::size_t textSize = 0;
    std::size_t placed = 0;
    std::size_t count = 0;
    // The batch's place in the file, which counting keeps to.
    std::size_t sequence = 0;
    // Set on the batch that ends the file, with the reason when the file
    // could not be read to its end.
    bool last = false;
    bool ok = true;
    std::string reason;

    void clear(std::size_t place)
    {
        textSize = 0;
        placed = 0;
        count = 0;
        sequence = place;
        last = false;
        ok = true;
        reason.clear();
    }
};

namespace {

using Batch = FileGridder::Batch;

class BatchQueue
{
public:
    void push(Batch* batch)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_batches.push_back(batch);
        }
        m_ready.notify_one();
    }

    Batch* pop()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_ready.wait(lock, [this] { return !m_batches.empty(); });
        Batch* batch = m_batches.front();
        m_batches.pop_front();
        return batch;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<Batch*> m_batches;
};

// Hands the batches out in their file order, whatever order they come in.
class OrderedQueue
{
public:
    void push(Batch* batch)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_batches.emplace(batch->sequence, batch);
        }
        m_ready.notify_all();
    }

    Batch* pop()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_ready.wait(lock,
                     [this] { return !m_batches.empty() && m_batches.begin()->first == m_next; });
        Batch* batch = m_batches.begin()->second;
        m_batches.erase(m_batches.begin());
        ++m_next;
        return batch;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::map<std::size_t, Batch*> m_batches;
    std::size_t m_next = 0;
};

// The reader is the one step of a file that runs on a single thread, so it
// only copies a marked position's coordinates, in place when the datagram
// holds them whole; the projecting threads check them.
void readCoordinates(const DatagramView& view, double& latitude, double& longitude)
{
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    constexpr std::uint32_t kLongitudeEnd = 56;
    if (view.length() >= kLongitudeEnd) {
        std::memcpy(&latitude, view.bytes() + 40, sizeof latitude);
        std::memcpy(&longitude, view.bytes() + 48, sizeof longitude);
        return;
    }
#endif
    latitude = view.latitude();
    longitude = view.longitude();
}

// Fills batches with the file's marked positions, one after the other, and
// tells how the walk ended on the last.
class PositionReader
{
public:
    // A long datagram that the file cuts short ends the file inside a
    // datagram, as a short one does: the positions after it are lost.
    explicit PositionReader(const QString& path) : m_walk(path, DatagramWalk::LongPastEnd::IsShort)
    {
    }

    bool open() { return m_walk.open(); }

    // Fills the batch; false when the file has ended, with the batch marked
    // last.
    bool fill(Batch& batch)
    {
        DatagramView view;
        while (batch.count < kBatchSize) {
            switch (m_walk.next(view)) {
            case WalkStep::Datagram:
                if (view.isMarkedPosition()) {
                    readCoordinates(view, batch.y[batch.count], batch.x[batch.count]);
                    ++batch.count;
                }
                continue;
            case WalkStep::EndOfFile:
                return end(batch, true, {});
            case WalkStep::ShortLength:
                return end(batch, false, "truncated datagram: the file ends inside a length field");
            case WalkStep::ShortDatagram:
                return end(batch, false,
                           "truncated datagram: a length below 4 or a datagram running "
                           "past the end of the file");
            }
        }
        return true;
    }

private:
    static bool end(Batch& batch, bool ok, std::string reason)
    {
        batch.last = true;
        batch.ok = ok;
        batch.reason = std::move(reason);
        return false;
    }

    DatagramWalk m_walk;
};

// Projects the batch, finds the cells of its points and formats their track
// lines.
void project(PJ* transformation, int cellSize, Batch& batch)
{
    if (batch.count == 0)
        return;
    // A marked position that is no place on the globe is left out with
    // those the transformation cannot handle.
    for (std::size_t i = 0; i < batch.count; ++i) {
        if (!DatagramView::isUsableCoordinate(batch.y[i], batch.x[i])) {
            batch.x[i] = HUGE_VAL;
            batch.y[i] = HUGE_VAL;
        }
    }
    proj_trans_generic(transformation, PJ_FWD, batch.x, sizeof(double), batch.count, batch.y,
                       sizeof(double), batch.count, nullptr, 0, 0, nullptr, 0, 0);
    // Failed points are counted when they are added; the error they leave
    // on the object is not fatal.
    proj_errno_reset(transformation);
    char* text = batch.text;
    std::size_t placed = 0;
    for (std::size_t i = 0; i < batch.count; ++i) {
        // Points the transformation cannot handle come back as HUGE_VAL.
        batch.unplaced[i] = !(std::isfinite(batch.x[i]) && std::isfinite(batch.y[i]) &&
                              CellCollector::cellOf(batch.x[i], batch.y[i], cellSize,
                                                    batch.cellX[i], batch.cellY[i]));
        if (!batch.unplaced[i]) {
            text = appendTrackLine(text, batch.x[i], batch.y[i]);
            ++placed;
        }
    }
    batch.textSize = std::size_t(text - batch.text);
    batch.placed = placed;
}

// Adds the batch's projected positions to cells and track.
void count(const Batch& batch, CellCollector& cells, TrackSpool& track, FileGridResult& result)
{
    for (std::size_t i = 0; i < batch.count; ++i) {
        if (batch.unplaced[i])
            ++result.unprojected;
        else
            cells.addCell(batch.cellX[i], batch.cellY[i]);
    }
    track.add(batch.text, batch.textSize, batch.placed);
    if (batch.last) {
        result.ok = batch.ok;
        result.reason = batch.reason;
    }
}

} // namespace

FileGridder::FileGridder() = default;

void FileGridder::useBatches(std::size_t count)
{
    if (m_batches.size() >= count)
        return;
    // One block for all batches, populated at once (on huge pages where the
    // system has them), rather than page by page as each is first filled.
    m_batches.resize(count);
    m_arena = UninitializedVector<unsigned char>(count * Batch::kBytes);
    for (std::size_t i = 0; i < count; ++i)
        m_batches[i].place(m_arena.data() + i * Batch::kBytes);
}

FileGridder::~FileGridder() = default;

bool FileGridder::isLargeFile(const QString& path)
{
    return QFileInfo(path).size() >= kParallelFileSize;
}

FileGridResult FileGridder::gridFile(const QString& path, bool large, PJ* transformation,
                                     CellCollector& cells, TrackSpool& track)
{
    FileGridResult result;
    if (large) {
        std::string error;
        if (m_copies.prepare(transformation, projectingThreads(), error))
            result = gridOnAllCores(path, transformation, cells, track);
        else
            result.reason = error;
    } else {
        result = gridOnThisThread(path, transformation, cells, track);
    }
    if (result.ok && track.failed()) {
        result.ok = false;
        result.reason = track.error();
    }
    return result;
}

FileGridResult FileGridder::gridOnThisThread(const QString& path, PJ* transformation,
                                             CellCollector& cells, TrackSpool& track)
{
    FileGridResult result;
    useBatches(1);
    Batch& batch = m_batches.front();
    PositionReader reader(path);
    if (!reader.open()) {
        result.reason = "cannot open the file for reading";
        return result;
    }
    for (bool more = true; more;) {
        batch.clear(0);
        more = reader.fill(batch);
        project(transformation, cells.cellSize(), batch);
        count(batch, cells, track, result);
    }
    return result;
}

// The reader fills batches in file order, the projecting threads take them
// as they come, and the caller's thread counts them in file order again, so
// the track keeps the file's order. A file's cells and track are touched by
// the caller's thread alone.
FileGridResult FileGridder::gridOnAllCores(const QString& path, PJ* transformation,
                                           CellCollector& cells, TrackSpool& track)
{
    FileGridResult result;
    PositionReader reader(path);
    if (!reader.open()) {
        result.reason = "cannot open the file for reading";
        return result;
    }
    const std::size_t projectors = m_copies.size();
    // Enough batches for every thread to have one in hand and a dozen
    // waiting: a batch that is slow to come back (its thread preempted, the
    // counting busy with a flush) holds the later ones in the counting
    // queue, and without batches to fill the reader would wait too.
    constexpr std::size_t kWaitingBatches = 12;
    useBatches(projectors + kWaitingBatches);
    BatchQueue idle;
    BatchQueue toProject;
    OrderedQueue toCount;
    for (Batch& batch : m_batches)
        idle.push(&batch);

    const CorePlacement placement(projectors + 1);
    auto read = [&] {
        placement.keepOnCore(0);
        for (std::size_t sequence = 0;; ++sequence) {
            Batch* batch = idle.pop();
            batch->clear(sequence);
            const bool more = reader.fill(*batch);
            toProject.push(batch);
            if (!more)
                break;
        }
        // One end mark for every projecting thread.
        for (std::size_t i = 0; i < projectors; ++i)
            toProject.push(nullptr);
    };
    const int cellSize = cells.cellSize();
    auto projectBatches = [&](PJ* copy, std::size_t core) {
        placement.keepOnCore(core);
        while (Batch* batch = toProject.pop()) {
            project(copy, cellSize, *batch);
            toCount.push(batch);
        }
    };

    // The projecting threads start first: until the reader runs they only
    // wait, so a thread that cannot be started (the system allows no more)
    // stops them cleanly, and the file is then read on this thread alone.
    std::vector<std::thread> threads;
    try {
        for (std::size_t i = 0; i < projectors; ++i)
            threads.emplace_back(projectBatches, m_copies.copy(i), i + 1);
        threads.emplace_back(read);
    } catch (const std::system_error&) {
        for (std::size_t i = 0; i < threads.size(); ++i)
            toProject.push(nullptr);
        for (std::thread& thread : threads)
            thread.join();
        return gridOnThisThread(path, transformation, cells, track);
    }
    for (;;) {
        Batch* batch = toCount.pop();
        count(*batch, cells, track, result);
        const bool last = batch->last;
        idle.push(batch);
        if (last)
            break;
    }
    for (std::thread& thread : threads)
        thread.join();
    return result;
}

} // namespace meshwright
