#include "meshwright/sys/coreplacement.h"

#include <pthread.h>
#include <sched.h>

namespace meshwright {

CorePlacement::CorePlacement(std::size_t threads)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return;
    for (int cpu = 0; cpu < CPU_SETSIZE && m_cores.size() < threads; ++cpu) {
        if (CPU_ISSET(cpu, &allowed))
            m_cores.push_back(cpu);
    }
    if (m_cores.size() < threads)
        m_cores.clear();
}

void CorePlacement::keepOnCore(std::size_t index) const
{
    if (index >= m_cores.size())
        return;
    cpu_set_t core;
    CPU_ZERO(&core);
    CPU_SET(m_cores[index], &core);
    // A thread that cannot be kept in place runs wherever the scheduler
    // puts it, as any other.
    pthread_setaffinity_np(pthread_self(), sizeof core, &core);
}

} // namespace meshwright
