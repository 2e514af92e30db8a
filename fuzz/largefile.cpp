#include "largefile.h"

#include "georef/datagramwalk.h"

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

namespace zendel::fuzz {

namespace {

// Makes the bytes at `at` a datagram of `length` bytes that carries no
// position.
void writeFiller(char* at, std::uint32_t length)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
    std::copy_n("FILL", 4, at + 4);
    std::fill(at + 8, at + length, '\0');
    // The rest reads, from any offset of four, as datagrams of length 4, so
    // that a long datagram of the input that ends in here leads somewhere.
    for (std::size_t i = 8; i + 4 <= length; i += 4)
        at[i] = 4;
}

// Filler datagrams from `at` on, `size` bytes in all, none or at least 8.
void writeFillers(char* at, std::size_t size)
{
    constexpr std::uint32_t kFillerLength = 4096;
    constexpr std::size_t kShortest = 8;
    if (size == 0)
        return;
    std::size_t done = 0;
    for (; size - done > kFillerLength + kShortest; done += kFillerLength)
        writeFiller(at + done, kFillerLength);
    writeFiller(at + done, std::uint32_t(size - done));
}

// The room behind the window, at least: one filler datagram. A larger one
// makes room for the datagram that the input ends inside, up to the
// longest that is passed over unread and then some, so that the walk goes
// on behind it. Small files are read in fewer blocks, from a buffer that the
// allocator keeps from file to file.
constexpr std::size_t kLeastBehind = 4096;
constexpr std::uint64_t kMostReach = std::uint64_t(1) << 20;
static_assert(kMostReach > zendel::georef::kMaxDatagramLength);

// Half the window around the input: room for at least 8 bytes of filler on
// either side of it.
std::size_t halfWindow(std::size_t size)
{
    constexpr std::size_t kHalfWindow = 8192;
    return std::max(kHalfWindow, (size + 1) / 2 + 8);
}

} // namespace

LargeFile::~LargeFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

const std::string& LargeFile::place(const std::string& input, std::uint64_t reach)
{
    constexpr std::size_t kBlock = zendel::georef::kReadBlockSize;
    const std::size_t behind =
        reach <= kMostReach ? std::max(kLeastBehind, std::size_t(reach) + 8) : kLeastBehind;
    const std::size_t half = halfWindow(input.size());
    const std::size_t begin = half + 8 <= kBlock ? kBlock - half : 0;
    const bool newLayout = half != m_half || behind != m_behind;
    if (newLayout) {
        m_image.assign(begin + 2 * half + behind, '\0');
        writeFillers(m_image.data(), begin);
        writeFiller(m_image.data() + begin + 2 * half, std::uint32_t(behind));
        m_half = half;
        m_behind = behind;
    }
    const std::size_t before = half - input.size() / 2;
    char* window = m_image.data() + begin;
    writeFiller(window, std::uint32_t(before));
    std::copy(input.begin(), input.end(), window + before);
    writeFiller(window + before + input.size(), std::uint32_t(2 * half - before - input.size()));
    const bool written = newLayout ? write(0, m_image.size(), true) : write(begin, 2 * half, false);
    if (!written) {
        m_image.clear();
        m_half = 0;
    }
    return m_image;
}

bool LargeFile::write(std::size_t offset, std::size_t size, bool whole)
{
    if (m_fd < 0)
        m_fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (m_fd < 0)
        return false;
    if (whole && ::ftruncate(m_fd, off_t(size)) != 0)
        return false;
    return ::pwrite(m_fd, m_image.data() + offset, size, off_t(offset)) == ssize_t(size);
}

} // namespace zendel::fuzz
