#include "meshwright/store/gridfolderlock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace meshwright {

namespace {

constexpr char kLockFileName[] = "/grid.lock";

} // namespace

GridFolderLock::~GridFolderLock()
{
    release();
}

void GridFolderLock::release()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_folder.clear();
}

bool GridFolderLock::acquire(const std::string& processFolder, bool& inUse, std::string& error)
{
    inUse = false;
    if (held() && m_folder == processFolder)
        return true;
    const std::string path = processFolder + kLockFileName;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = "cannot make the lock file " + path + ": " + std::strerror(errno);
        return false;
    }
    int result;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        inUse = errno == EWOULDBLOCK;
        error = inUse ? "the grid folder is in use by another import"
                      : "cannot lock " + path + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    release();
    m_fd = fd;
    m_folder = processFolder;
    return true;
}

} // namespace meshwright
