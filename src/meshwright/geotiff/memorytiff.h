#pragma once

#include <string>
#include <tiffio.h>
#include <vector>

namespace meshwright {

// A TIFF file that libtiff writes into memory, saved to its path in one
// write at the end. libtiff writes a small file in some thirty writes and
// seeks, one per tag and block; for the tens of thousands of tiles of a wide
// survey those calls cost more than the tiles' contents.
class MemoryTiff
{
public:
    MemoryTiff() = default;
    ~MemoryTiff();
    MemoryTiff(const MemoryTiff&) = delete;
    MemoryTiff& operator=(const MemoryTiff&) = delete;

    // Opens the file for writing, with libtiff's messages going where the
    // options say; null when libtiff refuses. The name is used in messages.
    TIFF* open(const std::string& name, TIFFOpenOptions* options);
    // Closes the TIFF, which completes it, and writes it to path; false,
    // with the reason in error, when it cannot be written.
    bool save(const std::string& path, std::string& error);

private:
    static tmsize_t read(thandle_t handle, void* data, tmsize_t size);
    static tmsize_t write(thandle_t handle, void* data, tmsize_t size);
    static toff_t seek(thandle_t handle, toff_t offset, int whence);
    static int close(thandle_t handle);
    static toff_t size(thandle_t handle);
    static int map(thandle_t handle, void** base, toff_t* size);
    static void unmap(thandle_t handle, void* base, toff_t size);

    TIFF* m_tiff = nullptr;
    std::vector<char> m_bytes;
    toff_t m_position = 0;
};

} // namespace meshwright
