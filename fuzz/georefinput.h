#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zendel::fuzz {

// Runs one input, as the bytes of a file, through the raw position reader and
// the set-up reader, and checks both against plain readings of the same bytes
// (a zero-filled datagram buffer; a text stream's line buffer). Gives an empty
// text when everything held, else what went wrong.
std::string checkGeorefInput(const std::uint8_t* data, std::size_t size);

} // namespace zendel::fuzz
