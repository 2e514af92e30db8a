#include "meshwright/sys/workerpool.h"

#include <algorithm>
#include <system_error>

namespace meshwright {

WorkerPool::~WorkerPool()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

std::size_t WorkerPool::size() const
{
    return std::max(1u, std::thread::hardware_concurrency());
}

void WorkerPool::start(std::size_t wanted)
{
    if (m_startFailed)
        return;
    try {
        while (m_threads.size() + 1 < std::min(wanted, size()))
            m_threads.emplace_back([this] { serve(); });
    } catch (const std::system_error&) {
        // Fewer threads share the work.
        m_startFailed = true;
    }
}

void WorkerPool::run(std::size_t count, const std::function<void(std::size_t)>& work,
                     std::size_t piecesForThreads)
{
    runRanges(
        count,
        [&work](std::size_t first, std::size_t end) {
            for (std::size_t piece = first; piece < end; ++piece)
                work(piece);
        },
        piecesForThreads);
}

void WorkerPool::runRanges(std::size_t count,
                           const std::function<void(std::size_t, std::size_t)>& work,
                           std::size_t piecesForThreads)
{
    // A single piece needs no other thread: a small grid never starts them.
    if (count < std::max<std::size_t>(piecesForThreads, 2)) {
        if (count > 0)
            work(0, count);
        return;
    }
    start(count);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_work = &work;
        m_count = count;
        m_next = 0;
        m_finished = 0;
        ++m_step;
    }
    m_wake.notify_all();
    runShare();
    std::unique_lock<std::mutex> lock(m_mutex);
    m_done.wait(lock, [this] { return m_finished == m_count; });
    m_work = nullptr;
}

// Takes pieces of the current step until none are left: a share of what is
// left at a time, smaller as the step nears its end, so that tens of
// thousands of small pieces (a wide grid's tiles) do not each take the lock
// while the last ones still spread over all threads.
void WorkerPool::runShare()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const std::size_t threads = m_threads.size() + 1;
    while (m_work != nullptr && m_next < m_count) {
        const std::size_t first = m_next;
        const std::size_t take = std::max<std::size_t>(1, (m_count - first) / (4 * threads));
        m_next += take;
        const std::function<void(std::size_t, std::size_t)>& work = *m_work;
        lock.unlock();
        work(first, first + take);
        lock.lock();
        m_finished += take;
        if (m_finished == m_count)
            m_done.notify_all();
    }
}

void WorkerPool::serve()
{
    std::size_t seen = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [&] { return m_stopping || (m_work != nullptr && m_step != seen); });
            if (m_stopping)
                return;
            seen = m_step;
        }
        runShare();
    }
}

} // namespace meshwright
