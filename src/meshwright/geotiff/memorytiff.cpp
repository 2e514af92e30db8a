/*
 * Lets libtiff write a TIFF into a byte vector instead of a file, through the callbacks that
 * TIFFClientOpenExt takes, with the object itself as the handle. open starts the TIFF, and libtiff
 * then reads, writes and seeks in m_bytes at m_position. save closes the TIFF so its last data is
 * written, then puts the bytes on disk in one piece.
 */
#include "meshwright/geotiff/memorytiff.h"

#include "meshwright/store/outputfiles.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace meshwright {

MemoryTiff::~MemoryTiff()
{
    // Without a save, the TIFF is closed and its bytes are dropped along with the object.
    if (m_tiff != nullptr)
        TIFFClose(m_tiff);
}

TIFF* MemoryTiff::open(const std::string& name, TIFFOpenOptions* options)
{
    m_tiff = TIFFClientOpenExt(name.c_str(), "w", this, &MemoryTiff::read, &MemoryTiff::write,
                               &MemoryTiff::seek, &MemoryTiff::close, &MemoryTiff::size,
                               &MemoryTiff::map, &MemoryTiff::unmap, options);
    return m_tiff;
}

bool MemoryTiff::save(const std::string& path, std::string& error)
{
    if (m_tiff != nullptr) {
        TIFFClose(m_tiff);
        m_tiff = nullptr;
    }
    // Closing comes first because libtiff writes its remaining data on close.
    return writeBytes(path, m_bytes.data(), m_bytes.size(), error);
}

tmsize_t MemoryTiff::read(thandle_t handle, void* data, tmsize_t size)
{
    auto* file = static_cast<MemoryTiff*>(handle);
    // At or past the end, read reports no bytes.
    if (file->m_position >= file->m_bytes.size())
        return 0;
    const std::size_t count =
        std::min<std::size_t>(std::size_t(size), file->m_bytes.size() - file->m_position);
    std::memcpy(data, file->m_bytes.data() + file->m_position, count);
    file->m_position += count;
    return tmsize_t(count);
}

tmsize_t MemoryTiff::write(thandle_t handle, void* data, tmsize_t size)
{
    auto* file = static_cast<MemoryTiff*>(handle);
    const std::size_t end = std::size_t(file->m_position) + std::size_t(size);
    // Writing past the end grows the buffer; a gap left by a seek beyond the end is filled with
    // zeros.
    if (end > file->m_bytes.size())
        file->m_bytes.resize(end);
    std::memcpy(file->m_bytes.data() + file->m_position, data, std::size_t(size));
    file->m_position = end;
    return size;
}

toff_t MemoryTiff::seek(thandle_t handle, toff_t offset, int whence)
{
    auto* file = static_cast<MemoryTiff*>(handle);
    // Offsets are unsigned: libtiff seeks backwards from the end with the
    // two's complement of the distance.
    if (whence == SEEK_SET)
        file->m_position = offset;
    else if (whence == SEEK_CUR)
        file->m_position += offset;
    else if (whence == SEEK_END)
        file->m_position = file->m_bytes.size() + offset;
    return file->m_position;
}

int MemoryTiff::close(thandle_t)
{
    // Does nothing: the bytes belong to this object and stay until save or destruction.
    return 0;
}

toff_t MemoryTiff::size(thandle_t handle)
{
    return static_cast<MemoryTiff*>(handle)->m_bytes.size();
}

int MemoryTiff::map(thandle_t, void**, toff_t*)
{
    // Returning 0 tells libtiff there is no mapping, so it reads through read instead.
    return 0;
}

void MemoryTiff::unmap(thandle_t, void*, toff_t) {}

} // namespace meshwright
