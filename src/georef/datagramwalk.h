#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace zendel::georef {

// The largest datagram that is read; longer ones are passed over unread.
inline constexpr std::uint32_t kMaxDatagramLength = 366456;

// One datagram of a raw file. Fields that lie beyond the end of a short
// datagram read as zero, as if the datagram sat in a zero-filled buffer.
class DatagramView
{
public:
    DatagramView() = default;
    DatagramView(const unsigned char* bytes, std::uint32_t length);

    std::uint32_t length() const { return m_length; }
    const unsigned char* bytes() const { return m_bytes; }

    // Type "#SPO" at offset 4.
    bool isPosition() const;
    // A position datagram with bit 0 of its status byte (offset 24) set.
    bool isTakenPosition() const;
    double latitude() const;  // offset 40
    double longitude() const; // offset 48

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
// after it. Reads in large blocks, so that a file of many small datagrams
// scans at the speed of reading it.
class DatagramWalk
{
public:
    explicit DatagramWalk(const QString& path);
    ~DatagramWalk();
    DatagramWalk(const DatagramWalk&) = delete;
    DatagramWalk& operator=(const DatagramWalk&) = delete;

    // False when the file cannot be opened for reading.
    bool open();

    // The next datagram; the view stays valid until the next call.
    WalkStep next(DatagramView& view);

private:
    class Reader;
    QString m_path;
    std::unique_ptr<Reader> m_reader;
};

} // namespace zendel::georef
