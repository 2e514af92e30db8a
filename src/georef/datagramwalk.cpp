#include "georef/datagramwalk.h"

#include <algorithm>
#include <cstring>

namespace zendel::georef {

namespace {

constexpr std::uint32_t kLengthFieldSize = 4;
constexpr std::size_t kLatitudeOffset = 40;
constexpr std::size_t kLongitudeOffset = 48;

// The extra room lets the longest datagram that is read fit behind a
// partial block.
constexpr std::size_t kBufferSize = kReadBlockSize + kMaxDatagramLength;

std::uint32_t littleEndian32(const unsigned char* bytes)
{
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
           std::uint32_t(bytes[3]) << 24;
}

// A little-endian double of the datagram; bytes past its end count as zero.
double doubleField(const unsigned char* bytes, std::uint32_t length, std::size_t offset)
{
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        if (offset + i < length)
            bits |= std::uint64_t(bytes[offset + i]) << (8 * i);
    }
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

} // namespace

double DatagramView::latitude() const
{
    return doubleField(m_bytes, m_length, kLatitudeOffset);
}

double DatagramView::longitude() const
{
    return doubleField(m_bytes, m_length, kLongitudeOffset);
}

DatagramWalk::DatagramWalk(const QString& path, LongPastEnd longPastEnd)
    : m_file(path), m_longPastEnd(longPastEnd)
{
}

DatagramWalk::~DatagramWalk() = default;

bool DatagramWalk::open()
{
    if (!m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    // A small file needs no more room than itself; the buffer is not cleared,
    // since only bytes that were read are ever looked at.
    const qint64 size = m_file.size();
    m_capacity = size > 0 && quint64(size) < kBufferSize ? std::size_t(size) : kBufferSize;
    m_capacity = std::max<std::size_t>(m_capacity, kLengthFieldSize);
    m_buffer.reset(new unsigned char[m_capacity]);
    return true;
}

WalkStep DatagramWalk::nextFromFile(DatagramView& view)
{
    if (!m_buffer)
        return WalkStep::EndOfFile;
    for (;;) {
        fill(kLengthFieldSize);
        const std::size_t available = m_end - m_begin;
        if (available == 0 && !m_readFailed)
            return WalkStep::EndOfFile;
        if (available < kLengthFieldSize)
            return WalkStep::ShortLength;

        const std::uint32_t length = littleEndian32(m_buffer.get() + m_begin);
        if (length > kMaxDatagramLength) {
            skip(length);
            if (m_cutShort)
                return WalkStep::ShortDatagram;
            continue;
        }
        if (length < kLengthFieldSize || !fill(length))
            return WalkStep::ShortDatagram;

        view = DatagramView(m_buffer.get() + m_begin, length);
        m_begin += length;
        return WalkStep::Datagram;
    }
}

// Makes at least `wanted` unwalked bytes available unless the file ends first.
bool DatagramWalk::fill(std::size_t wanted)
{
    if (m_end - m_begin >= wanted)
        return true;
    if (m_begin > 0) {
        std::memmove(m_buffer.get(), m_buffer.get() + m_begin, m_end - m_begin);
        m_end -= m_begin;
        m_begin = 0;
    }
    if (wanted > m_capacity) {
        // A datagram that claims more than the file held when it was opened.
        std::unique_ptr<unsigned char[]> larger(new unsigned char[kBufferSize]);
        std::memcpy(larger.get(), m_buffer.get(), m_end);
        m_buffer = std::move(larger);
        m_capacity = kBufferSize;
    }
    while (m_end < wanted && !m_atEnd) {
        const qint64 got = m_file.read(reinterpret_cast<char*>(m_buffer.get() + m_end),
                                       qint64(std::min(kReadBlockSize, m_capacity - m_end)));
        if (got <= 0) {
            m_atEnd = true;
            m_readFailed = got < 0;
        } else {
            m_end += std::size_t(got);
        }
    }
    return m_end - m_begin >= wanted;
}

// Passes over a datagram too long to read, without reading its body.
void DatagramWalk::skip(std::uint32_t length)
{
    const std::size_t available = m_end - m_begin;
    if (length <= available) {
        m_begin += length;
        return;
    }
    const qint64 target = m_file.pos() + qint64(length - available);
    m_begin = m_end = 0;
    m_cutShort = m_longPastEnd == LongPastEnd::IsShort && target > m_file.size();
    if (target >= m_file.size() || !m_file.seek(target))
        m_atEnd = true;
}

} // namespace zendel::georef
