#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace meshwright {

// Threads kept for the engine's parallel steps, so that a step that runs
// many times (once per part of a long track, once per file) does not start
// threads each time. Threads start as the steps need them: a step of two
// pieces starts one, a large file all of them.
class WorkerPool
{
public:
    // A step of fewer tiles than this runs on the caller: starting a thread,
    // with the tile-sized table it takes, costs about a millisecond, as
    // much as writing a dozen small tiles.
    static constexpr std::size_t kTilesForThreads = 16;

    WorkerPool() = default;
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // The threads that run work at once: the pool's and the caller's.
    std::size_t size() const;

    // Runs work(0) to work(count - 1) on the pool's threads and the
    // caller's, and returns when all have run; fewer pieces than
    // piecesForThreads run on the caller alone. Called by one thread at a
    // time. When no thread can be started, the caller runs them all.
    void run(std::size_t count, const std::function<void(std::size_t)>& work,
             std::size_t piecesForThreads = 2);
    // The same, each thread given a range of pieces [first, end) at a time,
    // for work that takes something once for all of its range (a table, a
    // buffer) rather than once a piece.
    void runRanges(std::size_t count,
                   const std::function<void(std::size_t first, std::size_t end)>& work,
                   std::size_t piecesForThreads = 2);

private:
    // Starts threads until the pool has as many as the pieces want, up to
    // its size.
    void start(std::size_t wanted);
    void serve();
    void runShare();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::vector<std::thread> m_threads;
    // A thread could not be started: the pool goes on with those it has.
    bool m_startFailed = false;
    bool m_stopping = false;
    // The step being run: its work, how far it has been handed out, how
    // many pieces are done, and which step it is.
    const std::function<void(std::size_t, std::size_t)>* m_work = nullptr;
    std::size_t m_count = 0;
    std::size_t m_next = 0;
    std::size_t m_finished = 0;
    std::size_t m_step = 0;
};

} // namespace meshwright
