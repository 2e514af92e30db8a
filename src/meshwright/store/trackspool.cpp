#include "meshwright/store/trackspool.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <unistd.h>

namespace meshwright {

namespace {

constexpr std::size_t kCopyBlock = std::size_t(1) << 20;

// All size bytes through pread or pwrite, which may take a part at a time.
template <class Bytes, class Call>
bool wholeAt(int fd, Bytes* data, std::size_t size, off_t offset, Call call)
{
    while (size > 0) {
        const ssize_t done = call(fd, data, size, offset);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        data += done;
        size -= std::size_t(done);
        offset += done;
    }
    return true;
}

bool writeAt(int fd, const char* data, std::size_t size, off_t offset)
{
    return wholeAt(fd, data, size, offset, ::pwrite);
}

bool readAt(int fd, char* data, std::size_t size, off_t offset)
{
    return wholeAt(fd, data, size, offset, ::pread);
}

// Reads size bytes from offset on, block by block, and hands each block to
// write. Forward block by block, so that the bytes may move to an earlier
// place of the same file.
bool copyFrom(int fd, off_t offset, std::size_t size,
              const std::function<bool(const char*, std::size_t, std::size_t)>& write)
{
    if (size == 0)
        return true;
    const std::unique_ptr<char[]> block(new char[std::min(size, kCopyBlock)]);
    for (std::size_t done = 0; done < size;) {
        const std::size_t part = std::min(kCopyBlock, size - done);
        if (!readAt(fd, block.get(), part, offset + off_t(done)) || !write(block.get(), part, done))
            return false;
        done += part;
    }
    return true;
}

} // namespace

TrackSpool::~TrackSpool()
{
    reset();
}

bool TrackSpool::fail(const char* what)
{
    if (m_error.empty())
        m_error = std::string(what) + ": " + std::strerror(errno);
    return false;
}

void TrackSpool::closeStore()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_storeIsPending = false;
    m_createdPending = false;
    m_begin = 0;
}

void TrackSpool::takeBack()
{
    if (!inPendingTrack() || m_taken)
        return;
    // Failures are left alone: the track's text is no part of the grid's
    // track as far as the engine is concerned, and a later run removes it.
    const int ignored =
        m_createdPending ? ::unlink(m_pendingPath.c_str()) : ::ftruncate(m_fd, m_begin);
    static_cast<void>(ignored);
}

void TrackSpool::reset()
{
    takeBack();
    closeStore();
    m_bytes = 0;
    m_lines = 0;
    m_taken = false;
    m_error.clear();
}

void TrackSpool::start(const std::string& pendingPath)
{
    reset();
    m_pendingPath = pendingPath;
    m_fd = ::open(pendingPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    m_createdPending = m_fd >= 0;
    if (m_fd < 0 && errno == EEXIST)
        m_fd = ::open(pendingPath.c_str(), O_RDWR | O_CLOEXEC);
    if (m_fd < 0) {
        m_fd = openScratch();
        return;
    }
    m_storeIsPending = true;
    m_begin = std::max<off_t>(0, ::lseek(m_fd, 0, SEEK_END));
}

int TrackSpool::openScratch()
{
    std::FILE* file = std::tmpfile();
    if (file == nullptr) {
        fail("cannot make a scratch file");
        return -1;
    }
    const int fd = ::fcntl(::fileno(file), F_DUPFD_CLOEXEC, 0);
    std::fclose(file);
    if (fd < 0)
        fail("cannot make a scratch file");
    return fd;
}

bool TrackSpool::moveToScratch()
{
    const int scratch = openScratch();
    if (scratch < 0)
        return false;
    // Copied before the grid's track is cut back.
    const bool copied = copyFrom(m_fd, m_begin, m_bytes,
                                 [scratch](const char* data, std::size_t size, std::size_t done) {
                                     return writeAt(scratch, data, size, off_t(done));
                                 });
    takeBack();
    closeStore();
    m_fd = scratch;
    return copied || fail("cannot write the scratch file");
}

void TrackSpool::add(const char* text, std::size_t size, std::size_t lines)
{
    if (failed() || m_fd < 0)
        return;
    if (!writeAt(m_fd, text, size, m_begin + off_t(m_bytes))) {
        // The grid's track is full or refuses writes: the scratch file keeps
        // the track for wherever it is to go.
        if (!inPendingTrack() || !moveToScratch() ||
            !writeAt(m_fd, text, size, m_begin + off_t(m_bytes))) {
            fail("cannot write the scratch file");
            return;
        }
    }
    m_bytes += size;
    m_lines += lines;
}

void TrackSpool::detach()
{
    if (!inPendingTrack() || m_taken)
        return;
    if (m_bytes == 0) {
        takeBack();
        closeStore();
    } else {
        moveToScratch();
    }
}

int TrackSpool::writeCsv(const QString& path, bool append, bool toPendingTrack)
{
    if (failed() || m_lines > static_cast<std::size_t>(INT_MAX))
        return -1;
    const int lines = static_cast<int>(m_lines);
    if (toPendingTrack && inPendingTrack()) {
        if (append && !m_taken) {
            // The text is in place already.
            m_taken = true;
            return lines;
        }
        if (!append) {
            // The grid's track becomes this track alone: the text moves to
            // its start.
            m_taken = true;
            const bool moved =
                m_begin == 0 ||
                copyFrom(m_fd, m_begin, m_bytes,
                         [this](const char* data, std::size_t size, std::size_t done) {
                             return writeAt(m_fd, data, size, off_t(done));
                         });
            m_begin = 0;
            return moved && ::ftruncate(m_fd, off_t(m_bytes)) == 0 ? lines : -1;
        }
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | (append ? QIODevice::Append : QIODevice::Truncate)))
        return -1;
    const bool copied =
        m_fd < 0 ||
        copyFrom(m_fd, m_begin, m_bytes, [&file](const char* data, std::size_t size, std::size_t) {
            return file.write(data, qint64(size)) == qint64(size);
        });
    if (!copied || !file.flush())
        return -1;
    file.close();
    return file.error() == QFileDevice::NoError ? lines : -1;
}

} // namespace meshwright
