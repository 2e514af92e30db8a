#include "plainwalk.h"

#include <cstdint>
#include <cstring>

namespace zendel::fuzz {

namespace {

// The longest datagram whose fields are looked at; longer ones are passed
// over.
constexpr std::uint64_t kLongestExamined = 366456;

// A byte of the datagram that starts at `start`; bytes past its end read as
// zero.
unsigned byteOf(const std::string& bytes, std::uint64_t start, std::uint64_t length,
                std::uint64_t offset)
{
    return offset < length ? static_cast<unsigned char>(bytes[start + offset]) : 0u;
}

std::uint64_t littleEndian(const std::string& bytes, std::uint64_t start, std::uint64_t length,
                           std::uint64_t offset, int width)
{
    std::uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = value << 8 | byteOf(bytes, start, length, offset + std::uint64_t(i));
    return value;
}

double doubleOf(const std::string& bytes, std::uint64_t start, std::uint64_t length,
                std::uint64_t offset)
{
    const std::uint64_t bits = littleEndian(bytes, start, length, offset, 8);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

} // namespace

PlainWalk walkDatagrams(const std::string& bytes)
{
    PlainWalk walk;
    const std::uint64_t size = bytes.size();
    std::uint64_t start = 0;
    while (start < size) {
        // A length field cut short, a length too small to hold itself, or a
        // datagram, however long, that runs past the end of the file.
        if (size - start < 4) {
            walk.whole = false;
            break;
        }
        const std::uint64_t length = littleEndian(bytes, start, 4, 0, 4);
        if (length < 4 || length > size - start) {
            walk.whole = false;
            if (length >= 4)
                walk.reach = length - (size - start);
            break;
        }
        const bool positionType =
            byteOf(bytes, start, length, 4) == '#' && byteOf(bytes, start, length, 5) == 'S' &&
            byteOf(bytes, start, length, 6) == 'P' && byteOf(bytes, start, length, 7) == 'O';
        if (length <= kLongestExamined && positionType && (byteOf(bytes, start, length, 24) & 1)) {
            ++walk.marked;
            const double latitude = doubleOf(bytes, start, length, 40);
            const double longitude = doubleOf(bytes, start, length, 48);
            // NaN fails every comparison and so is no place either.
            if (latitude >= -90.0 && latitude <= 90.0 && longitude >= -180.0 && longitude <= 180.0)
                walk.usable.emplace_back(latitude, longitude);
        }
        start += length;
    }
    return walk;
}

} // namespace zendel::fuzz
