/*
 * Tests FileLock's three tryLock outcomes (Taken, HeldElsewhere, Failed), its held state, and how
 * a lock passes on through unlock, destruction, move construction and move assignment.
 * LockingProcess forks a child that takes an exclusive flock on a file and keeps it until the
 * parent closes a pipe, so a test can set up a lock held by a real other process and end it at a
 * chosen moment. Each test works in its own QTemporaryDir, so lock files never carry over from one
 * test to the next.
 */
#include "platform/filelock.h"

#include <QFile>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

using zendel::platform::FileLock;
using Outcome = FileLock::Outcome;

namespace {

// Another process that holds the lock of a file until it is let go.
class LockingProcess
{
public:
    // Two pipes order the two processes: the child writes one byte on ready once it has tried the
    // lock, then blocks reading release until the parent closes its end, which gives end-of-file.
    // If either pipe cannot be made, m_pid stays -1 and locked() is false.
    explicit LockingProcess(const std::string& path)
    {
        int ready[2];
        int release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0)
            return;
        // fork returns 0 in the child, which runs the branch below and ends with _exit so it never
        // returns into the test framework; a failed fork leaves -1 and letGo does nothing.
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            const int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0666);
            // The byte is '1' only when the file opened and the exclusive lock was granted;
            // without LOCK_NB, flock waits for any other holder to let go. The lock lasts until
            // the child exits and its descriptor is closed.
            char byte = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? '1' : '0';
            (void)!::write(ready[1], &byte, 1);
            (void)!::read(release[0], &byte, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        m_release = release[1];
        char byte = '0';
        // Blocks until the child reports; a read of 0 bytes, as when the child ended first, counts
        // as not locked.
        m_locked = ::read(ready[0], &byte, 1) == 1 && byte == '1';
        ::close(ready[0]);
    }

    ~LockingProcess() { letGo(); }

    bool locked() const { return m_locked; }

    // Closing the write end of release lets the child's read return and the child exit, which
    // drops its lock; waitpid makes sure it is gone before the caller tries the lock itself.
    // Setting m_pid to -1 makes a second call, such as the destructor's after an explicit letGo,
    // do nothing.
    void letGo()
    {
        if (m_pid <= 0)
            return;
        ::close(m_release);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    int m_release = -1;
    bool m_locked = false;
};

class FileLockTest : public ::testing::Test
{
protected:
    std::string path(const char* name) const { return m_dir.filePath(name).toStdString(); }

    QTemporaryDir m_dir;
};

TEST_F(FileLockTest, TakesAFreeLockAndMakesAMissingFile)
{
    struct Case
    {
        const char* name;
        bool fileBefore;
    };
    // Runs once with the file made beforehand and once without it, so tryLock must create a
    // missing file.
    for (const Case& c : {Case{"there.lock", true}, Case{"missing.lock", false}}) {
        if (c.fileBefore) {
            QFile file(QString::fromStdString(path(c.name)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        FileLock lock;
        std::string reason;
        // reason is streamed into the failure message, so a failed open shows why.
        EXPECT_EQ(lock.tryLock(path(c.name), reason), Outcome::Taken) << c.name << reason;
        EXPECT_TRUE(lock.held()) << c.name;
        EXPECT_TRUE(QFile::exists(QString::fromStdString(path(c.name)))) << c.name;
    }
}

TEST_F(FileLockTest, ALockHeldByAnotherProcessOrAnotherOpenIsNotTaken)
{
    {
        // The scope ends this child process and this FileLock before the same-process part below.
        LockingProcess other(path("grid.lock"));
        ASSERT_TRUE(other.locked());
        FileLock lock;
        std::string reason;
        EXPECT_EQ(lock.tryLock(path("grid.lock"), reason), Outcome::HeldElsewhere);
        EXPECT_FALSE(lock.held());
        // Once the child has exited, the same FileLock object takes the lock on a second try.
        other.letGo();
        EXPECT_EQ(lock.tryLock(path("grid.lock"), reason), Outcome::Taken) << reason;
    }
    FileLock first;
    FileLock second;
    std::string reason;
    ASSERT_EQ(first.tryLock(path("grid.lock"), reason), Outcome::Taken);
    // Two FileLock objects in one process each open the file for themselves, and the second must
    // be refused while the first holds it.
    EXPECT_EQ(second.tryLock(path("grid.lock"), reason), Outcome::HeldElsewhere);
}

TEST_F(FileLockTest, AFileThatCannotBeOpenedFailsWithItsReason)
{
    FileLock lock;
    std::string reason;
    const std::string missingFolder = path("no-such-folder/grid.lock");
    EXPECT_EQ(lock.tryLock(missingFolder, reason), Outcome::Failed);
    // The expected text is "cannot open ", the path, and the system's message for a missing
    // folder.
    EXPECT_EQ(reason, "cannot open " + missingFolder + ": No such file or directory");
    EXPECT_FALSE(lock.held());
}

TEST_F(FileLockTest, UnlockDestructionAndMoveHandTheLockOn)
{
    std::string reason;
    FileLock other;
    {
        FileLock lock;
        ASSERT_EQ(lock.tryLock(path("a.lock"), reason), Outcome::Taken);
        // unlock must free the file at once: another object can then take it, and the same object
        // can take it again afterwards.
        lock.unlock();
        EXPECT_FALSE(lock.held());
        ASSERT_EQ(other.tryLock(path("a.lock"), reason), Outcome::Taken);
        other.unlock();
        ASSERT_EQ(lock.tryLock(path("a.lock"), reason), Outcome::Taken);
    }
    // Taken only because leaving the scope destroyed lock, which released a.lock.
    ASSERT_EQ(other.tryLock(path("a.lock"), reason), Outcome::Taken);

    // Moving hands the held lock over: the source no longer holds it, and a.lock stays locked, as
    // probe finds.
    FileLock moved(std::move(other));
    EXPECT_FALSE(other.held());
    EXPECT_TRUE(moved.held());
    FileLock probe;
    EXPECT_EQ(probe.tryLock(path("a.lock"), reason), Outcome::HeldElsewhere);

    FileLock assigned;
    ASSERT_EQ(assigned.tryLock(path("b.lock"), reason), Outcome::Taken);
    assigned = std::move(moved);
    EXPECT_TRUE(assigned.held());
    // The lock the target held before is released by the assignment.
    EXPECT_EQ(probe.tryLock(path("b.lock"), reason), Outcome::Taken);
    // A temporary FileLock shows that a.lock is still held, now by assigned.
    EXPECT_EQ(FileLock().tryLock(path("a.lock"), reason), Outcome::HeldElsewhere);
}

} // namespace
