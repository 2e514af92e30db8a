/*
 * Holds a flock on a Process folder's grid.lock and remembers that folder, so asking again for the
 * same folder succeeds without locking anew.
 */
#include "meshwright/store/gridfolderlock.h"

namespace meshwright {

namespace {

// The leading slash lets it be appended straight to the folder path.
constexpr char kLockFileName[] = "/grid.lock";

} // namespace

void GridFolderLock::release()
{
    m_lock.unlock();
    // Without this, a later acquire of the same folder could be answered from the remembered name.
    m_folder.clear();
}

bool GridFolderLock::acquire(const std::string& processFolder, bool& inUse, std::string& error)
{
    inUse = false;
    if (held() && m_folder == processFolder)
        return true;
    // The lock held so far goes only once the new one is taken.
    zendel::platform::FileLock lock;
    switch (lock.tryLock(processFolder + kLockFileName, error)) {
    case zendel::platform::FileLock::Outcome::Taken:
        m_lock = std::move(lock);
        m_folder = processFolder;
        return true;
    case zendel::platform::FileLock::Outcome::HeldElsewhere:
        inUse = true;
        error = "the grid folder is in use by another import";
        return false;
    case zendel::platform::FileLock::Outcome::Failed:
        // Error keeps the reason tryLock gave, and inUse stays false.
        break;
    }
    return false;
}

} // namespace meshwright
