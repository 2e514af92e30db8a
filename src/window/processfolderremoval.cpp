#include "window/processfolderremoval.h"

#include "platform/filelock.h"

#include <QMetaObject>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

namespace zendel::window {

namespace {

namespace fs = std::filesystem;

// The engine's lock file in the folder.
constexpr char kLockFileName[] = "grid.lock";

// Keeps the first error; an entry that is gone already is no error.
void keepFirst(std::error_code& first, const std::error_code& error)
{
    if (!first && error && error != std::errc::no_such_file_or_directory)
        first = error;
}

// The lock file goes last: while it stands and is held here, an import that
// starts meanwhile finds the folder in use instead of making its files in a
// folder that is being emptied. What cannot be removed is left, and the
// first error says why.
std::error_code removeFolder(const fs::path& folder)
{
    std::error_code first;
    std::error_code error;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->path().filename() != kLockFileName)
            entries.push_back(it->path());
    }
    keepFirst(first, error);
    for (const fs::path& entry : entries) {
        fs::remove_all(entry, error);
        keepFirst(first, error);
    }
    fs::remove(folder / kLockFileName, error);
    keepFirst(first, error);
    fs::remove(folder, error);
    keepFirst(first, error);
    return first;
}

} // namespace

ProcessFolderRemoval::~ProcessFolderRemoval()
{
    if (m_thread.joinable())
        m_thread.join();
}

ProcessFolderRemoval::Start ProcessFolderRemoval::start(const QString& processFolder)
{
    m_folder = processFolder;
    const fs::path folder = processFolder.toStdString();
    zendel::platform::FileLock lock;
    std::string reason;
    // A lock file that cannot be opened at all is held by no one who could
    // have made it: the removal goes on, and leaves what it cannot remove.
    if (lock.tryLock((folder / kLockFileName).string(), reason) ==
        zendel::platform::FileLock::Outcome::HeldElsewhere)
        return Start::InUse;
    m_thread = std::thread([this, folder, lock = std::move(lock)]() mutable {
        const std::error_code error = removeFolder(folder);
        lock.unlock();
        const QString failure = error ? QString::fromStdString(error.message()) : QString();
        QMetaObject::invokeMethod(
            this, [this, failure] { ended(failure); }, Qt::QueuedConnection);
    });
    return Start::Started;
}

void ProcessFolderRemoval::ended(const QString& failure)
{
    m_thread.join();
    emit finished(failure);
}

} // namespace zendel::window
