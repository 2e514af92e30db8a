#include "platform/filelock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

namespace zendel::platform {

namespace {

// A link in the lock file's place is never followed: the open would make a
// file wherever it points.
int openForLocking(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    // A file that another user made, or one on a read-only file system, can
    // still be locked through a read-only open.
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM))
        fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    return fd;
}

} // namespace

FileLock::~FileLock()
{
    unlock();
}

FileLock::FileLock(FileLock&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept
{
    if (this != &other) {
        unlock();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

FileLock::Outcome FileLock::tryLock(const std::string& path, std::string& reason)
{
    unlock();
    const int fd = openForLocking(path);
    if (fd < 0) {
        reason = errno == ELOOP ? path + " is a link, which is never followed: remove it"
                                : "cannot open " + path + ": " + std::strerror(errno);
        return Outcome::Failed;
    }
    int result;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            return Outcome::HeldElsewhere;
        reason = "cannot lock " + path + ": " + std::strerror(error);
        return Outcome::Failed;
    }
    m_fd = fd;
    return Outcome::Taken;
}

void FileLock::unlock()
{
    // Closing the only open of the file releases its lock.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

} // namespace zendel::platform
