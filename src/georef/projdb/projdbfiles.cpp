/*
 * Reads a whole file into memory allocated by SQLite, and writes bytes to a destination through a
 * locked part file with a unique name, which is renamed over the destination once it is closed
 * without error. PartFile makes the part file's name and isPartOf recognises the same name, so
 * removeStrays finds leftovers and deletes only those whose lock it can take. FileBytes owns its
 * buffer until release hands it on.
 */
#include "georef/projdb/projdbfiles.h"

#include "platform/filelock.h"
#include "platform/filereplace.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sqlite3.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace zendel::projdb {

namespace {

// The written file's name until it takes the destination's: the
// destination's name, this, and mkstemp's six letters and digits.
const char* const kPartInfix = ".preparing-";
// mkstemp replaces exactly six trailing X's, and isPartOf expects the same count.
constexpr std::size_t kPartLetters = 6;

std::string reasonOf(int error)
{
    if (error == ENOSPC)
        return "the disk is full";
    return std::strerror(error);
}

// The file being written beside the destination, locked while this object
// holds it so that another run takes it for no stray, and removed again
// unless kept.
class PartFile
{
public:
    explicit PartFile(const std::string& destination)
        : m_destination(destination),
          m_path(destination + kPartInfix + std::string(kPartLetters, 'X'))
    {
        m_fd = ::mkstemp(m_path.data());
        if (m_fd < 0)
            throw std::runtime_error("cannot create a file beside " + destination + ": " +
                                     reasonOf(errno));
        std::string reason;
        // The lock is taken before anything is written, so a concurrent removeStrays, which
        // unlinks only part files whose lock it gets, leaves this one.
        if (m_lock.tryLock(m_path, reason) != platform::FileLock::Outcome::Taken) {
            // No destructor runs for an object whose constructor throws.
            ::close(m_fd);
            removeFile();
            throw std::runtime_error("cannot lock " + m_path + ": " + reason);
        }
        // The permissions a new file of this user gets, not mkstemp's.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(m_fd, 0666 & ~mask);
    }
    ~PartFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        // keep is called only after the rename succeeds, so only a failed run deletes its part
        // file.
        if (!m_kept)
            removeFile();
    }
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    void write(const unsigned char* bytes, std::int64_t size)
    {
        while (size > 0) {
            // write may store fewer bytes than asked, so the loop moves on by what was written;
            // EINTR repeats the call.
            const ssize_t written = ::write(m_fd, bytes, static_cast<std::size_t>(size));
            if (written < 0 && errno == EINTR)
                continue;
            if (written < 0)
                throw std::runtime_error("cannot write " + m_destination + ": " + reasonOf(errno));
            bytes += written;
            size -= written;
        }
        // m_fd becomes -1 before the close, so the destructor never closes it a second time, even
        // when this close fails.
        const int fd = std::exchange(m_fd, -1);
        // Some file systems report a full disk only when the file is closed.
        if (::close(fd) != 0)
            throw std::runtime_error("cannot write " + m_destination + ": " + reasonOf(errno));
    }

    const std::string& path() const { return m_path; }
    void keep() { m_kept = true; }

private:
    void removeFile() { ::unlink(m_path.c_str()); }

    std::string m_destination;
    std::string m_path;
    int m_fd = -1;
    platform::FileLock m_lock;
    bool m_kept = false;
};

bool isPartOf(const std::string& name, const std::string& destinationName)
{
    const std::string prefix = destinationName + kPartInfix;
    // For destination proj.db, proj.db.preparing-a1B2c3 matches, but proj.db.preparing-a1B2 and
    // proj.db.preparing-a1B2c3.bak do not.
    if (name.size() != prefix.size() + kPartLetters || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (std::size_t i = prefix.size(); i < name.size(); ++i) {
        if (!std::isalnum(static_cast<unsigned char>(name[i])))
            return false;
    }
    return true;
}

} // namespace

FileBytes::~FileBytes()
{
    sqlite3_free(m_data);
}

FileBytes::FileBytes(FileBytes&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0))
{
}

unsigned char* FileBytes::release()
{
    m_size = 0;
    return std::exchange(m_data, nullptr);
}

FileBytes readWholeFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
    struct stat status;
    if (::fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
        const int error = S_ISDIR(status.st_mode) ? EISDIR : errno;
        ::close(fd);
        throw std::runtime_error("cannot read " + path + ": " + std::strerror(error));
    }
    FileBytes bytes;
    // SQLite takes no empty allocation.
    bytes.m_data = static_cast<unsigned char*>(
        sqlite3_malloc64(static_cast<sqlite3_uint64>(std::max<off_t>(status.st_size, 1))));
    if (!bytes.m_data) {
        ::close(fd);
        throw std::runtime_error("cannot read " + path + ": out of memory");
    }
    // Reading stops at the size fstat gave, or earlier at end of file if the file shrank
    // meanwhile; m_size holds what was read.
    while (bytes.m_size < status.st_size) {
        const ssize_t got = ::read(fd, bytes.m_data + bytes.m_size,
                                   static_cast<std::size_t>(status.st_size - bytes.m_size));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            const int error = errno;
            ::close(fd);
            throw std::runtime_error("cannot read " + path + ": " + std::strerror(error));
        }
        if (got == 0)
            break;
        bytes.m_size += got;
    }
    ::close(fd);
    return bytes;
}

// If write or replaceFile throws, part is destroyed without keep and removes its file, and the
// destination stays as it was.
void replaceWithBytes(const std::string& destination, const unsigned char* bytes, std::int64_t size)
{
    PartFile part(destination);
    part.write(bytes, size);
    std::string reason;
    if (!platform::replaceFile(part.path(), destination, reason))
        throw std::runtime_error(reason);
    part.keep();
}

void removeStrays(const std::string& destination)
{
    const std::filesystem::path path(destination);
    const std::string name = path.filename().string();
    // A bare file name has no parent path, so the current folder is searched.
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    std::error_code error;
    // An error opening or advancing the listing ends the scan without raising.
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        std::error_code entryError;
        // symlink_status does not follow links, so a symbolic link with a matching name is left
        // alone.
        if (!isPartOf(entry->path().filename().string(), name) ||
            !std::filesystem::is_regular_file(entry->symlink_status(entryError)))
            continue;
        platform::FileLock lock;
        std::string reason;
        // A lock that cannot be taken means a running writer holds the file, so it stays.
        if (lock.tryLock(entry->path().string(), reason) == platform::FileLock::Outcome::Taken)
            ::unlink(entry->path().c_str());
    }
}

} // namespace zendel::projdb
