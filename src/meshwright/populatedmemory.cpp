/*
 * Maps anonymous private read-write memory with its pages populated up front, and unmaps it; a
 * failed map throws std::bad_alloc.
 */
#include "meshwright/populatedmemory.h"

#include <sys/mman.h>

namespace meshwright {

void* allocatePopulated(std::size_t bytes)
{
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (memory == MAP_FAILED)
        throw std::bad_alloc();
    return memory;
}

void freePopulated(void* memory, std::size_t bytes)
{
    munmap(memory, bytes);
}

} // namespace meshwright
