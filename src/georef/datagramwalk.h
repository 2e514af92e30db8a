#pragma once

#include <QFile>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace zendel::georef {

// The largest datagram that is read; longer ones are passed over unread.
inline constexpr std::uint32_t kMaxDatagramLength = 366456;

// A walk reads its file in blocks of this size. Large blocks keep the
// per-datagram cost to a few comparisons; the fuzz target's build sets small
// ones, so that inputs of a few kilobytes cross the ends of blocks.
#ifndef ZENDEL_READ_BLOCK_SIZE
#define ZENDEL_READ_BLOCK_SIZE (std::size_t(1) << 20)
#endif
inline constexpr std::size_t kReadBlockSize = ZENDEL_READ_BLOCK_SIZE;

// One datagram of a raw file. Fields that lie beyond the end of a short
// datagram read as zero, as if the datagram sat in a zero-filled buffer.
class DatagramView
{
public:
    DatagramView() = default;
    DatagramView(const unsigned char* bytes, std::uint32_t length)
        : m_bytes(bytes), m_length(length)
    {
    }

    std::uint32_t length() const { return m_length; }
    const unsigned char* bytes() const { return m_bytes; }

    // Type "#SPO" at offset 4.
    bool isPosition() const
    {
        return m_length >= 8 && m_bytes[4] == 0x23 && m_bytes[5] == 0x53 && m_bytes[6] == 0x50 &&
               m_bytes[7] == 0x4F;
    }
    // A position datagram with bit 0 of its status byte (offset 24) set.
    bool isMarkedPosition() const { return isPosition() && m_length > 24 && (m_bytes[24] & 1); }
    // A marked position whose coordinates can be a place on the globe: the
    // only kind that may choose a zone or reach a grid.
    bool isUsablePosition() const
    {
        return isMarkedPosition() && isUsableCoordinate(latitude(), longitude());
    }
    double latitude() const;  // offset 40
    double longitude() const; // offset 48

    // Finite, with the latitude in [-90, 90] and the longitude in [-180, 180].
    static bool isUsableCoordinate(double latitude, double longitude)
    {
        return latitude >= -90.0 && latitude <= 90.0 && longitude >= -180.0 && longitude <= 180.0;
    }

private:
    const unsigned char* m_bytes = nullptr;
    std::uint32_t m_length = 0;
};

enum class WalkStep
{
    Datagram,     // a datagram of at most kMaxDatagramLength bytes was read
    EndOfFile,    // the file ended where a datagram would begin
    ShortLength,  // fewer than 4 bytes left for a length field
    ShortDatagram // a length below 4, or a datagram running past the file's end
};

// Walks a raw file datagram by datagram: each begins with its 32-bit
// little-endian length (the length field included) and the next begins right
// after it. Reads in large blocks and takes the datagrams that lie wholly in
// the block without a call, so that a file of many small datagrams scans at
// about the speed of reading it.
class DatagramWalk
{
public:
    // What a datagram too long to be read that runs past the end of the file
    // gives: the end of the file, or ShortDatagram like any other datagram
    // that the file cuts short.
    enum class LongPastEnd
    {
        EndsFile,
        IsShort
    };

    explicit DatagramWalk(const QString& path, LongPastEnd longPastEnd = LongPastEnd::EndsFile);
    ~DatagramWalk();
    DatagramWalk(const DatagramWalk&) = delete;
    DatagramWalk& operator=(const DatagramWalk&) = delete;

    // False when the file cannot be opened for reading.
    bool open();

    // The next datagram; the view stays valid until the next call.
    WalkStep next(DatagramView& view)
    {
        const std::size_t available = m_end - m_begin;
        if (available >= 4) {
            const unsigned char* bytes = m_buffer.get() + m_begin;
            const std::uint32_t length = std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 |
                                         std::uint32_t(bytes[2]) << 16 |
                                         std::uint32_t(bytes[3]) << 24;
            if (length >= 4 && length <= available && length <= kMaxDatagramLength) {
                view = DatagramView(bytes, length);
                m_begin += length;
                return WalkStep::Datagram;
            }
        }
        return nextFromFile(view);
    }

private:
    WalkStep nextFromFile(DatagramView& view);
    bool fill(std::size_t wanted);
    void skip(std::uint32_t length);

    QFile m_file;
    std::unique_ptr<unsigned char[]> m_buffer;
    std::size_t m_capacity = 0;
    std::size_t m_begin = 0; // m_begin..m_end: read but not yet walked
    std::size_t m_end = 0;
    bool m_atEnd = false;
    bool m_readFailed = false;
    LongPastEnd m_longPastEnd;
    bool m_cutShort = false;
};

} // namespace zendel::georef
