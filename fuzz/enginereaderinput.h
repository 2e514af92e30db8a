#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zendel::fuzz {

// Runs one input, as the bytes of a raw file, through the engine's file
// reader and checks it against a plain walk of the same bytes: a whole file
// gives the walk's usable positions, in file order, and counts its other
// marked positions as left out; a file that the walk ends inside a datagram
// is refused with a reason. The input is checked as a file of its own and
// again inside a large file, across the end of the reader's first block.
// Gives an empty text when everything held, else what went wrong.
std::string checkEngineReaderInput(const std::uint8_t* data, std::size_t size);

} // namespace zendel::fuzz
