#pragma once

#include <string>

namespace zendel::platform {

// An exclusive advisory lock (flock) on a file, taken without waiting and
// held while the object lives. A lock taken through another open of the same
// file, in this process or another, keeps this one from being taken.
class FileLock
{
public:
    enum class Outcome
    {
        Taken,
        HeldElsewhere,
        Failed // the file could not be opened or locked; the reason says why
    };

    FileLock() = default;
    ~FileLock();
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Locks the file, creating it when missing; a lock held before by this
    // object is released first. With Failed, the reason is given.
    Outcome tryLock(const std::string& path, std::string& reason);
    void unlock();
    bool held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

} // namespace zendel::platform
