#include "datagramwalk.h"

#include <QFile>
#include <cstring>
#include <vector>

namespace zendel::georef {

namespace {

constexpr unsigned char kPositionTypeBytes[4] = {0x23, 0x53, 0x50, 0x4F}; // "#SPO"
constexpr std::uint32_t kLengthFieldSize = 4;
constexpr std::size_t kTypeOffset = 4;
constexpr std::size_t kStatusOffset = 24;
constexpr std::size_t kLatitudeOffset = 40;
constexpr std::size_t kLongitudeOffset = 48;

// Large blocks keep the per-datagram cost to a few comparisons; the extra
// room lets the longest datagram that is read fit behind a partial block.
constexpr std::size_t kBlockSize = 1 << 20;
constexpr std::size_t kBufferSize = kBlockSize + kMaxDatagramLength;

std::uint32_t littleEndian32(const unsigned char* bytes)
{
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
           std::uint32_t(bytes[3]) << 24;
}

} // namespace

DatagramView::DatagramView(const unsigned char* bytes, std::uint32_t length)
    : m_bytes(bytes), m_length(length)
{
}

bool DatagramView::isPosition() const
{
    return m_length >= kTypeOffset + 4 &&
           std::memcmp(m_bytes + kTypeOffset, kPositionTypeBytes, 4) == 0;
}

bool DatagramView::isTakenPosition() const
{
    return isPosition() && m_length > kStatusOffset && (m_bytes[kStatusOffset] & 0x01) != 0;
}

namespace {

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

// Holds a window of the file in memory; m_begin..m_end is what has been read
// but not yet walked.
class DatagramWalk::Reader
{
public:
    explicit Reader(const QString& path) : m_file(path) {}

    bool open() { return m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered); }

    WalkStep next(DatagramView& view)
    {
        for (;;) {
            fill(kLengthFieldSize);
            const std::size_t available = m_end - m_begin;
            if (available == 0 && !m_readFailed)
                return WalkStep::EndOfFile;
            if (available < kLengthFieldSize)
                return WalkStep::ShortLength;

            const std::uint32_t length = littleEndian32(m_buffer.data() + m_begin);
            if (length > kMaxDatagramLength) {
                skip(length);
                continue;
            }
            if (length < kLengthFieldSize || !fill(length))
                return WalkStep::ShortDatagram;

            view = DatagramView(m_buffer.data() + m_begin, length);
            m_begin += length;
            return WalkStep::Datagram;
        }
    }

private:
    // Makes at least `wanted` unwalked bytes available unless the file ends first.
    bool fill(std::size_t wanted)
    {
        if (m_end - m_begin >= wanted)
            return true;
        if (m_buffer.empty())
            m_buffer.resize(kBufferSize);
        if (m_begin > 0) {
            std::memmove(m_buffer.data(), m_buffer.data() + m_begin, m_end - m_begin);
            m_end -= m_begin;
            m_begin = 0;
        }
        while (m_end < wanted && !m_atEnd) {
            const qint64 got = m_file.read(reinterpret_cast<char*>(m_buffer.data() + m_end),
                                           qint64(std::min(kBlockSize, kBufferSize - m_end)));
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
    void skip(std::uint32_t length)
    {
        const std::size_t available = m_end - m_begin;
        if (length <= available) {
            m_begin += length;
            return;
        }
        const qint64 target = m_file.pos() + qint64(length - available);
        m_begin = m_end = 0;
        if (target >= m_file.size() || !m_file.seek(target))
            m_atEnd = true;
    }

    QFile m_file;
    std::vector<unsigned char> m_buffer;
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
    bool m_atEnd = false;
    bool m_readFailed = false;
};

DatagramWalk::DatagramWalk(const QString& path) : m_path(path) {}

DatagramWalk::~DatagramWalk() = default;

bool DatagramWalk::open()
{
    m_reader = std::make_unique<Reader>(m_path);
    if (!m_reader->open()) {
        m_reader.reset();
        return false;
    }
    return true;
}

WalkStep DatagramWalk::next(DatagramView& view)
{
    if (!m_reader)
        return WalkStep::EndOfFile;
    return m_reader->next(view);
}

} // namespace zendel::georef
