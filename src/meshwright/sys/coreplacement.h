#pragma once

#include <cstddef>
#include <vector>

namespace meshwright {

// Keeps each thread of a large file on a core of its own: left to the
// scheduler, the reader and the projecting threads, one more than there are
// cores once the counting thread wakes, are moved about and now and then
// share a core, and the reader, whose pace every other thread follows, loses
// its cache. Only the cores this process may run on are used, and nothing
// is kept in place when there are fewer of them than threads.
class CorePlacement
{
public:
    // For threads threads, numbered from 0.
    explicit CorePlacement(std::size_t threads);

    // Keeps the calling thread, the index-th, on its core.
    void keepOnCore(std::size_t index) const;

private:
    std::vector<int> m_cores;
};

} // namespace meshwright
