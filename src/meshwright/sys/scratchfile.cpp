/*
 * Holds bytes that do not fit in memory in a temporary file made on the first write, and reads
 * them back at given offsets with pread. pread leaves the stream's position alone, so several
 * readers can share the file. write and finishWriting keep the reason for a failure in m_error
 * through fail(), while the const readAt reports into the caller's string.
 */
#include "meshwright/sys/scratchfile.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace meshwright {

bool ScratchFile::fail(const char* what)
{
    m_error = std::string(what) + ": " + std::strerror(errno);
    return false;
}

bool ScratchFile::write(const void* data, std::size_t size)
{
    if (!m_file) {
        // The file is made lazily, so an object that is never written makes none.
        m_file.reset(std::tmpfile());
        if (!m_file)
            return fail("cannot make a scratch file");
    }
    if (std::fwrite(data, 1, size, m_file.get()) != size)
        return fail("cannot write the scratch file");
    return true;
}

bool ScratchFile::finishWriting()
{
    if (m_file && std::fflush(m_file.get()) != 0)
        return fail("cannot read the scratch file back");
    return true;
}

bool ScratchFile::readAt(std::uint64_t offset, void* data, std::size_t size,
                         std::string& error) const
{
    auto* bytes = static_cast<char*>(data);
    const int fd = m_file ? ::fileno(m_file.get()) : -1;
    while (size > 0) {
        const ssize_t done = fd >= 0 ? ::pread(fd, bytes, size, off_t(offset)) : -1;
        // A read cut short by a signal is retried at the same offset.
        if (done < 0 && errno == EINTR)
            continue;
        // A return of 0 means the file ends before size bytes; a short positive read loops for the
        // rest.
        if (done <= 0) {
            error = std::string("cannot read the scratch file back: ") +
                    (done == 0 ? "it ends early" : std::strerror(errno));
            return false;
        }
        bytes += done;
        size -= std::size_t(done);
        offset += std::uint64_t(done);
    }
    return true;
}

} // namespace meshwright
