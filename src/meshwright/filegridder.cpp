#include "meshwright/filegridder.h"

#include "georef/datagramwalk.h"

#include <cmath>
#include <condition_variable>
#include <deque>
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
// enough for the batches in flight to stay in the cache.
constexpr std::size_t kBatchSize = 16384;
constexpr int kBatchesInFlight = 6;

} // namespace

struct FileGridder::Batch
{
    // Left uninitialised: only the part that a file fills is ever touched.
    std::unique_ptr<double[]> x{new double[kBatchSize]}; // longitudes, then eastings
    std::unique_ptr<double[]> y{new double[kBatchSize]}; // latitudes, then northings
    std::size_t count = 0;
    // Set on the batch that ends the file, with the reason when the file
    // could not be read to its end.
    bool last = false;
    bool ok = true;
    std::string reason;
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

// Walks the file and hands the usable positions on in batches; always ends
// with a batch marked last.
void readPositions(const QString& path, BatchQueue& idle, BatchQueue& out)
{
    DatagramWalk walk(path);
    Batch* batch = idle.pop();
    batch->count = 0;
    auto finish = [&](bool ok, std::string reason) {
        batch->last = true;
        batch->ok = ok;
        batch->reason = std::move(reason);
        out.push(batch);
    };
    if (!walk.open())
        return finish(false, "cannot open the file for reading");

    DatagramView view;
    for (;;) {
        switch (walk.next(view)) {
        case WalkStep::Datagram:
            if (view.isMarkedPosition()) {
                // A marked position that is no place on the globe is left
                // out with those the transformation cannot handle.
                const bool usable = view.isUsablePosition();
                batch->x[batch->count] = usable ? view.longitude() : HUGE_VAL;
                batch->y[batch->count] = usable ? view.latitude() : HUGE_VAL;
                if (++batch->count == kBatchSize) {
                    out.push(batch);
                    batch = idle.pop();
                    batch->count = 0;
                }
            }
            continue;
        case WalkStep::EndOfFile:
            return finish(true, {});
        case WalkStep::ShortLength:
            return finish(false, "truncated datagram: the file ends inside a length field");
        case WalkStep::ShortDatagram:
            return finish(false, "truncated datagram: a length below 4 or a datagram running "
                                 "past the end of the file");
        }
    }
}

// Adds the projected batches to cells and track until the last one.
void accumulate(BatchQueue& in, BatchQueue& idle, TileAccumulator& cells, TrackSpool& track,
                FileGridResult& result)
{
    for (;;) {
        Batch* batch = in.pop();
        for (std::size_t i = 0; i < batch->count; ++i) {
            // Points the transformation cannot handle come back as HUGE_VAL.
            if (std::isfinite(batch->x[i]) && std::isfinite(batch->y[i]) &&
                cells.add(batch->x[i], batch->y[i]))
                track.add(batch->x[i], batch->y[i]);
            else
                ++result.unprojected;
        }
        if (batch->last) {
            result.ok = batch->ok;
            result.reason = batch->reason;
            return;
        }
        idle.push(batch);
    }
}

} // namespace

FileGridder::FileGridder() : m_batches(kBatchesInFlight) {}

FileGridder::~FileGridder() = default;

// Reading, projecting and counting run as a pipeline on three threads: the
// caller's thread projects, so the transformation object stays with the
// thread that the engine is used from. A file's cells and track are touched
// by the counting thread alone until it has been joined.
FileGridResult FileGridder::gridFile(const QString& path, PJ* transformation,
                                     TileAccumulator& cells, TrackSpool& track)
{
    BatchQueue idle;
    BatchQueue toProject;
    BatchQueue toCount;
    // Every batch starts clean, the last one of the file before too.
    for (Batch& batch : m_batches) {
        batch.last = false;
        batch.ok = true;
        batch.reason.clear();
        idle.push(&batch);
    }

    FileGridResult result;
    std::thread counter;
    std::thread reader;
    try {
        counter = std::thread(accumulate, std::ref(toCount), std::ref(idle), std::ref(cells),
                              std::ref(track), std::ref(result));
        reader = std::thread(readPositions, std::cref(path), std::ref(idle), std::ref(toProject));
    } catch (const std::system_error& error) {
        const std::string reason = std::string("cannot start a thread: ") + error.what();
        if (counter.joinable()) {
            Batch* batch = idle.pop();
            batch->count = 0;
            batch->last = true;
            batch->ok = false;
            batch->reason = reason;
            toCount.push(batch);
            counter.join();
        }
        result.ok = false;
        result.reason = reason;
        return result;
    }
    for (;;) {
        Batch* batch = toProject.pop();
        if (batch->count > 0) {
            proj_trans_generic(transformation, PJ_FWD, batch->x.get(), sizeof(double), batch->count,
                               batch->y.get(), sizeof(double), batch->count, nullptr, 0, 0, nullptr,
                               0, 0);
            // Failed points are counted by the counting thread; the error
            // they leave on the object is not fatal.
            proj_errno_reset(transformation);
        }
        const bool last = batch->last;
        toCount.push(batch);
        if (last)
            break;
    }
    reader.join();
    counter.join();

    if (result.ok && track.failed()) {
        result.ok = false;
        result.reason = track.error();
    }
    return result;
}

} // namespace meshwright
