#include "meshwright/geotiff/memorytiff.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace meshwright {

MemoryTiff::~MemoryTiff()
{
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
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    bool ok = fd >= 0;
    for (std::size_t done = 0; ok && done < m_bytes.size();) {
        const ssize_t written = ::write(fd, m_bytes.data() + done, m_bytes.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        ok = written > 0;
        done += ok ? std::size_t(written) : 0;
    }
    if (!ok)
        error = "cannot write " + path + ": " + std::strerror(errno);
    if (fd >= 0 && ::close(fd) != 0 && ok) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        ok = false;
    }
    if (!ok && fd >= 0)
        std::remove(path.c_str());
    return ok;
}

tmsize_t MemoryTiff::read(thandle_t handle, void* data, tmsize_t size)
{
    auto* file = static_cast<MemoryTiff*>(handle);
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
    return 0;
}

toff_t MemoryTiff::size(thandle_t handle)
{
    return static_cast<MemoryTiff*>(handle)->m_bytes.size();
}

int MemoryTiff::map(thandle_t, void**, toff_t*)
{
    return 0;
}

void MemoryTiff::unmap(thandle_t, void*, toff_t) {}

} // namespace meshwright
