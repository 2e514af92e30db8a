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
    // A single piece needs no other thread: a small grid never starts them.
    if (count < std::max<std::size_t>(piecesForThreads, 2)) {
        for (std::size_t piece = 0; piece < count; ++piece)
            work(piece);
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
    if (count > 1)
        m_wake.notify_all();
    runShare();
    std::unique_lock<std::mutex> lock(m_mutex);
    m_done.wait(lock, [this] { return m_finished == m_count; });
    m_work = nullptr;
}

// Takes pieces of the current step until none are left.
void WorkerPool::runShare()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (m_work != nullptr && m_next < m_count) {
        const std::size_t piece = m_next++;
        const std::function<void(std::size_t)>& work = *m_work;
        lock.unlock();
        work(piece);
        lock.lock();
        if (++m_finished == m_count)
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
