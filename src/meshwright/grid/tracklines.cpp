#include "meshwright/grid/tracklines.h"

#include <charconv>
#include <cmath>

namespace meshwright {

namespace {

// Hundredths of a centimetre as an integer, written with a decimal point by
// hand: std::to_chars ignores the locale, so a decimal comma cannot creep
// in, and integers format several times faster than doubles.
char* appendCoordinate(char* out, double value)
{
    const long long hundredths = std::llround(value * 100.0);
    const unsigned long long magnitude = hundredths < 0
                                             ? 0ULL - static_cast<unsigned long long>(hundredths)
                                             : static_cast<unsigned long long>(hundredths);
    if (hundredths < 0)
        *out++ = '-';
    out = std::to_chars(out, out + 20, magnitude / 100).ptr;
    const auto fraction = static_cast<unsigned>(magnitude % 100);
    out[0] = '.';
    out[1] = static_cast<char>('0' + fraction / 10);
    out[2] = static_cast<char>('0' + fraction % 10);
    return out + 3;
}

} // namespace

char* appendTrackLine(char* out, double easting, double northing)
{
    out = appendCoordinate(out, easting);
    *out++ = ',';
    out = appendCoordinate(out, northing);
    *out++ = '\n';
    return out;
}

} // namespace meshwright
