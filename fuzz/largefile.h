#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zendel::fuzz {

// A file that holds an input so that the reader's first block ends halfway
// through it (or, for an input longer than two blocks, so that it begins in
// the first block), between datagrams that carry no position: the input's
// datagrams are cut by the ends of blocks, and its long ones are passed over
// by moving the file position. Only the window around the input changes
// from input to input, in place; the rest of the file is written when its
// layout changes.
class LargeFile
{
public:
    explicit LargeFile(std::string path) : m_path(std::move(path)) {}
    ~LargeFile();
    LargeFile(const LargeFile&) = delete;
    LargeFile& operator=(const LargeFile&) = delete;

    // The file's bytes, with the input in place; empty when they cannot be
    // written. Reach tells how far past its end the input's last datagram
    // runs, 0 when none does.
    const std::string& place(const std::string& input, std::uint64_t reach);

    const std::string& path() const { return m_path; }

private:
    bool write(std::size_t offset, std::size_t size, bool whole);

    std::string m_path;
    int m_fd = -1;
    std::string m_image;
    std::size_t m_half = 0;
    std::size_t m_behind = 0;
};

} // namespace zendel::fuzz
