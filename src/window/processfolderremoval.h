#pragma once

#include <QObject>
#include <QString>
#include <thread>

namespace zendel::window {

// Removes a grid folder's "Process" folder with all its contents on a thread
// of its own: a folder of hundreds of thousands of intermediate files takes
// minutes, and the window must go on answering meanwhile. The engine holds
// the folder's lock file while an import uses it; the lock is taken here
// first, so that a folder in use by another import is never touched.
class ProcessFolderRemoval : public QObject
{
    Q_OBJECT

public:
    enum class Start
    {
        Started,
        InUse // another import holds the folder's lock: nothing is removed
    };

    ProcessFolderRemoval() = default;
    // Waits for a removal under way to end.
    ~ProcessFolderRemoval() override;

    // Starts the removal of the folder; one removal at a time.
    Start start(const QString& processFolder);
    bool running() const { return m_thread.joinable(); }
    // The folder of the latest removal.
    const QString& folder() const { return m_folder; }

signals:
    // On the thread of this object, once the removal has ended. The failure
    // is empty when the folder is gone, else the system's reason for the
    // first entry that could not be removed; what could be removed is gone.
    void finished(const QString& failure);

private:
    void ended(const QString& failure);

    std::thread m_thread;
    QString m_folder;
};

} // namespace zendel::window
