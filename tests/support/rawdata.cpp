/*
 * Lays each datagram out in a zero-filled buffer, writes the length field and the type at its
 * head, then cuts it to the bytes wanted. Position datagrams also get their status and coordinates
 * before the cut.
 */
#include "support/rawdata.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace zendel::testsupport {

namespace {

void putLittleEndian32(std::string& bytes, std::size_t offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The double's bit pattern goes into an integer and is written low byte first, so the result does
// not depend on the host's byte order.
void putDouble(std::string& bytes, std::size_t offset, double value)
{
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 8; ++i)
        bytes[offset + i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
}

std::string withType(std::uint32_t lengthField, std::uint32_t size, const char* type)
{
    // The buffer has at least four bytes so the length field always fits. The type is copied only
    // as far as the buffer reaches, then the resize cuts to size: size 6 keeps the length and two
    // type characters.
    std::string bytes(std::max<std::uint32_t>(size, 4), '\0');
    putLittleEndian32(bytes, 0, lengthField);
    const std::size_t typeBytes = std::min<std::size_t>(std::strlen(type), 4);
    for (std::size_t i = 0; i < typeBytes && 4 + i < bytes.size(); ++i)
        bytes[4 + i] = type[i];
    bytes.resize(size);
    return bytes;
}

} // namespace

std::string datagram(std::uint32_t length, const char* type)
{
    return withType(length, length, type);
}

std::string datagramHead(std::uint32_t lengthField, std::uint32_t bytesWritten, const char* type)
{
    return withType(lengthField, bytesWritten, type);
}

std::string positionDatagram(double latitude, double longitude, std::uint8_t status,
                             std::uint32_t length)
{
    // The datagram is built at least 56 bytes long so the writes at 24, 40 and 48 stay in range;
    // it is cut to the asked length afterwards.
    std::string bytes = withType(length, std::max(length, kPositionLength), kPositionType);
    bytes[24] = static_cast<char>(status);
    putDouble(bytes, 40, latitude);
    putDouble(bytes, 48, longitude);
    bytes.resize(length);
    return bytes;
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

} // namespace zendel::testsupport
