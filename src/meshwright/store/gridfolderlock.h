#pragma once

#include "platform/filelock.h"

#include <string>

namespace meshwright {

// An exclusive advisory lock (flock) on the lock file of a grid folder's
// "Process" folder, held while the object lives. Two imports into one grid
// folder would mix their counts; the lock lets only one of them run, in this
// process or another, and tells a later run that an earlier one is gone.
class GridFolderLock
{
public:
    GridFolderLock() = default;
    GridFolderLock(const GridFolderLock&) = delete;
    GridFolderLock& operator=(const GridFolderLock&) = delete;

    // Takes the lock of the folder (file system bytes), releasing one held
    // on another folder; true at once when this object holds it already.
    // False, with the reason, when another holder has it or the lock file
    // cannot be made.
    bool acquire(const std::string& processFolder, bool& inUse, std::string& error);
    void release();
    bool held() const { return m_lock.held(); }

private:
    zendel::platform::FileLock m_lock;
    std::string m_folder;
};

} // namespace meshwright
