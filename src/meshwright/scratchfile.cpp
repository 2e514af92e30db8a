/*
 * Holds bytes in an anonymous temporary file made on the first write. write appends; rewind
 * flushes and seeks to the start so read returns the bytes in written order. Each failure returns
 * false with the reason and strerror(errno) in m_error.
 */
#include "meshwright/scratchfile.h"

#include <cerrno>
#include <cstring>

namespace meshwright {

bool ScratchFile::fail(const char* what)
{
    // errno is read here, so fail must be called right after the failing call.
    m_error = std::string(what) + ": " + std::strerror(errno);
    return false;
}

bool ScratchFile::write(const void* data, std::size_t size)
{
    if (!m_file) {
        m_file.reset(std::tmpfile());
        if (!m_file)
            return fail("cannot make a scratch file");
    }
    if (std::fwrite(data, 1, size, m_file.get()) != size)
        return fail("cannot write the scratch file");
    return true;
}

bool ScratchFile::rewind()
{
    // A file never written has nothing to rewind.
    if (!m_file)
        return true;
    if (std::fflush(m_file.get()) != 0 || std::fseek(m_file.get(), 0, SEEK_SET) != 0)
        return fail("cannot read the scratch file back");
    return true;
}

bool ScratchFile::read(void* data, std::size_t size)
{
    // Reading before any write, or getting fewer bytes than asked, fails.
    if (!m_file || std::fread(data, 1, size, m_file.get()) != size)
        return fail("cannot read the scratch file back");
    return true;
}

} // namespace meshwright
