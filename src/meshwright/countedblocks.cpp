/*
 * Derives the shifts, cell mask and blocks per side from the two sizes; every block starts
 * unmarked.
 */
#include "meshwright/countedblocks.h"

namespace meshwright {

namespace {

int log2Of(int powerOfTwo)
{
    int shift = 0;
    // Smallest shift that reaches the value: 512 gives 9.
    while ((1 << shift) < powerOfTwo)
        ++shift;
    return shift;
}

} // namespace

CountedBlocks::CountedBlocks(int noCells, int blockSize)
    : m_tileShift(log2Of(noCells)), m_blockShift(log2Of(blockSize)),
      m_cellMask(std::uint32_t(noCells) - 1), m_perSide(noCells / blockSize),
      m_counted(std::size_t(m_perSide) * m_perSide, 0)
{
}

} // namespace meshwright
