#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zendel::fuzz {

// For which inputs the large file (see below) is gridded on all cores. Each
// such run starts threads afresh, which under the address checks costs
// several times what the rest of an input does; so a fuzz run takes one
// input in thirty-two there, chosen by its bytes, so that a run of that
// input alone goes the same way.
enum class AllCores
{
    EveryInput,
    OneInThirtyTwo
};

// Runs one input, as the bytes of a raw file, through the engine's file
// reader and checks it against a plain walk of the same bytes: a whole file
// gives the walk's usable positions, in file order, each in the cell and
// tile that the oracle finds for it, and counts its other marked positions
// as left out; a file that the walk ends inside a datagram is refused with a
// reason. The input is checked as a file of its own and again inside a
// large file, across the ends of the reader's blocks, gridded on the
// caller's thread or on all cores. Gives an empty text when everything
// held, else what went wrong.
std::string checkEngineReaderInput(const std::uint8_t* data, std::size_t size, AllCores allCores);

} // namespace zendel::fuzz
