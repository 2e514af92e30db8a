#pragma once

#include <cstdint>
#include <string>

// Builds raw survey files for tests, benchmarks and the sample: a stream of
// datagrams, each starting with its 32-bit little-endian length (the length
// field included) and a four-character type. A position datagram has type
// "#SPO", its status byte at offset 24 (bit 0: usable), latitude at 40 and
// longitude at 48 (little-endian doubles). Nothing else of the format is
// known here, so every other byte is zero.
namespace zendel::testsupport {

inline constexpr char kPositionType[] = "#SPO";
inline constexpr std::uint32_t kPositionLength = 56;

// A datagram of the given length field and type; bytes after the type are
// zero. Lengths below 8 give just the length field plus what fits of the type.
std::string datagram(std::uint32_t length, const char* type = "DPTH");

// A datagram whose length field says one thing and whose body holds another
// number of bytes, for files that end inside a datagram.
std::string datagramHead(std::uint32_t lengthField, std::uint32_t bytesWritten,
                         const char* type = "DPTH");

// A position datagram; a length below 56 cuts the fields off.
std::string positionDatagram(double latitude, double longitude, std::uint8_t status = 1,
                             std::uint32_t length = kPositionLength);

// Writes the bytes to a file, replacing it; throws std::runtime_error on failure.
void writeFile(const std::string& path, const std::string& bytes);

} // namespace zendel::testsupport
