#include "meshwright/geotiff/sparsedeflate.h"

#include <array>
#include <cstring>

namespace meshwright {

namespace {

// RFC 1950 and 1951: a zlib header, one final block with the fixed Huffman
// codes, the Adler-32 of the bytes.
constexpr unsigned char kZlibHeader[2] = {0x78, 0x01};
constexpr std::uint32_t kAdlerModulus = 65521;
constexpr std::size_t kLongestMatch = 258;

// Above one other byte in this many the block is left to a general
// compressor.
constexpr std::size_t kBytesPerOtherByte = 16;

// Writes bits from the least significant end, as DEFLATE packs them.
class BitWriter
{
public:
    explicit BitWriter(std::vector<unsigned char>& out) : m_out(out) {}

    void put(std::uint32_t bits, int count)
    {
        m_bits |= std::uint64_t(bits) << m_count;
        m_count += count;
        while (m_count >= 8) {
            m_out.push_back(static_cast<unsigned char>(m_bits));
            m_bits >>= 8;
            m_count -= 8;
        }
    }
    void flush()
    {
        if (m_count > 0)
            m_out.push_back(static_cast<unsigned char>(m_bits));
        m_bits = 0;
        m_count = 0;
    }

private:
    std::vector<unsigned char>& m_out;
    std::uint64_t m_bits = 0;
    int m_count = 0;
};

std::uint32_t reversed(std::uint32_t code, int length)
{
    std::uint32_t result = 0;
    for (int i = 0; i < length; ++i)
        result |= ((code >> i) & 1u) << (length - 1 - i);
    return result;
}

// The fixed literal/length code of each symbol, reversed for writing
// from the least significant end, and its length in bits.
struct FixedCodes
{
    std::array<std::uint32_t, 288> code{};
    std::array<int, 288> length{};

    FixedCodes()
    {
        for (std::uint32_t symbol = 0; symbol < 288; ++symbol) {
            std::uint32_t value = 0;
            int bits = 0;
            if (symbol < 144) {
                value = 0x30 + symbol;
                bits = 8;
            } else if (symbol < 256) {
                value = 0x190 + (symbol - 144);
                bits = 9;
            } else if (symbol < 280) {
                value = symbol - 256;
                bits = 7;
            } else {
                value = 0xC0 + (symbol - 280);
                bits = 8;
            }
            code[symbol] = reversed(value, bits);
            length[symbol] = bits;
        }
    }
};

const FixedCodes& fixedCodes()
{
    static const FixedCodes codes;
    return codes;
}

constexpr std::array<std::uint16_t, 29> kLengthBase = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                       15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                       67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};

void putSymbol(BitWriter& writer, std::uint32_t symbol)
{
    writer.put(fixedCodes().code[symbol], fixedCodes().length[symbol]);
}

// A copy of the byte before, length times (3 to 258): distance 1, whose
// fixed code is five zero bits.
void putRepeat(BitWriter& writer, std::size_t length)
{
    std::size_t code = kLengthBase.size() - 1;
    while (kLengthBase[code] > length)
        --code;
    putSymbol(writer, 257 + std::uint32_t(code));
    writer.put(std::uint32_t(length - kLengthBase[code]), kLengthExtra[code]);
    writer.put(0, 5);
}

// The end of the run of zero bytes that starts at from, a word at a time
// where it can.
std::size_t zeroRunEnd(const unsigned char* bytes, std::size_t from, std::size_t size)
{
    std::size_t end = from;
    while (end + 8 <= size) {
        std::uint64_t word;
        std::memcpy(&word, bytes + end, sizeof word);
        if (word != 0)
            break;
        end += 8;
    }
    while (end < size && bytes[end] == 0)
        ++end;
    return end;
}

// A run of zero bytes: the first is written as itself, so that the rest
// can repeat the byte before.
void putZeroRun(BitWriter& writer, std::size_t length)
{
    putSymbol(writer, 0);
    --length;
    while (length >= 3) {
        const std::size_t repeat = length < kLongestMatch ? length : kLongestMatch;
        putRepeat(writer, repeat);
        length -= repeat;
    }
    for (; length > 0; --length)
        putSymbol(writer, 0);
}

bool tooManyOthers(std::size_t others, std::size_t size)
{
    return others * kBytesPerOtherByte > size;
}

} // namespace

bool deflateSparseBlock(const std::vector<BlockByte>& others, std::size_t size,
                        std::vector<unsigned char>& out)
{
    if (tooManyOthers(others.size(), size))
        return false;
    out.assign(std::begin(kZlibHeader), std::end(kZlibHeader));
    BitWriter writer(out);
    // The final block, with the fixed codes.
    writer.put(1, 1);
    writer.put(1, 2);
    std::uint64_t sum = 1;
    std::uint64_t sumOfSums = 0;
    // A zero run leaves the sum as it is and adds it once per byte.
    const auto zeroRun = [&](std::size_t length) {
        if (length == 0)
            return;
        sumOfSums = (sumOfSums + (length % kAdlerModulus) * sum) % kAdlerModulus;
        putZeroRun(writer, length);
    };
    std::size_t at = 0;
    for (const BlockByte& other : others) {
        zeroRun(other.offset - at);
        putSymbol(writer, other.value);
        sum = (sum + other.value) % kAdlerModulus;
        sumOfSums = (sumOfSums + sum) % kAdlerModulus;
        at = std::size_t(other.offset) + 1;
    }
    zeroRun(size - at);
    putSymbol(writer, 256);
    writer.flush();
    const std::uint32_t adler = std::uint32_t(sumOfSums << 16 | sum);
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<unsigned char>(adler >> shift));
    return true;
}

bool deflateSparseBytes(const unsigned char* bytes, std::size_t size,
                        std::vector<unsigned char>& out)
{
    std::vector<BlockByte> others;
    for (std::size_t at = zeroRunEnd(bytes, 0, size); at < size;
         at = zeroRunEnd(bytes, at + 1, size)) {
        if (tooManyOthers(others.size() + 1, size))
            return false;
        others.push_back({std::uint32_t(at), bytes[at]});
    }
    return deflateSparseBlock(others, size, out);
}

} // namespace meshwright
