#pragma once

#include <cstddef>

namespace meshwright {

// The longest line of the grid's track: two 20-digit numbers with sign,
// point and decimals, a comma and the line end.
constexpr std::size_t kMaxTrackLineSize = 2 * 24 + 2;

// Appends one "easting,northing" line, in centimetres with two decimals, and
// returns where the text ends. Needs no state, so that any thread can format.
char* appendTrackLine(char* out, double easting, double northing);

} // namespace meshwright
