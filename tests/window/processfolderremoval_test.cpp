// The removal of a grid folder's "Process" folder off the window's thread:
// the order in which it goes and what it says when some of it stays.
#include "support/rawdata.h"
#include "support/tmpfsmount.h"
#include "window/processfolderremoval.h"

#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>

using zendel::testsupport::TmpfsMount;
using zendel::testsupport::writeFile;
using zendel::window::ProcessFolderRemoval;

namespace {

// The names removed from the top of a folder, in the order they went.
class RemovalOrder
{
public:
    explicit RemovalOrder(const QString& folder) : m_fd(::inotify_init1(IN_NONBLOCK))
    {
        m_watching = m_fd >= 0 && ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(),
                                                      IN_DELETE) >= 0;
    }
    ~RemovalOrder()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    RemovalOrder(const RemovalOrder&) = delete;
    RemovalOrder& operator=(const RemovalOrder&) = delete;

    bool watching() const { return m_watching; }

    QStringList names() const
    {
        QStringList names;
        alignas(inotify_event) char buffer[64 * 1024];
        ssize_t length = 0;
        while ((length = ::read(m_fd, buffer, sizeof buffer)) > 0) {
            for (char* at = buffer; at < buffer + length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if ((event->mask & IN_DELETE) != 0 && event->len > 0)
                    names << QString::fromLocal8Bit(event->name);
                at += sizeof(inotify_event) + event->len;
            }
        }
        return names;
    }

private:
    int m_fd;
    bool m_watching = false;
};

class ProcessFolderRemovalTest : public ::testing::Test
{
protected:
    ProcessFolderRemovalTest() : m_process(m_work.path() + "/grid/Process") { fillProcess(); }

    // Intermediate files, a folder of them and the engine's lock file.
    void fillProcess()
    {
        QDir().mkpath(m_process + "/shards");
        for (const char* name : {"Line_0_0.pgdp", "Line_0_1.pgdp", "shards/part", "grid.lock"})
            writeFile((m_process + "/" + name).toStdString(), "x");
    }

    // Removes the folder and waits for the end; the failure it reported.
    QString removeProcess()
    {
        QSignalSpy finished(&m_removal, &ProcessFolderRemoval::finished);
        EXPECT_EQ(m_removal.start(m_process), ProcessFolderRemoval::Start::Started);
        if (!finished.wait(30000))
            return "no end";
        return finished.first().first().toString();
    }

    QTemporaryDir m_work;
    QString m_process;
    ProcessFolderRemoval m_removal;
};

TEST_F(ProcessFolderRemovalTest, TheLockFileGoesLast)
{
    const RemovalOrder order(m_process);
    ASSERT_TRUE(order.watching());
    EXPECT_EQ(removeProcess().toStdString(), "");
    EXPECT_FALSE(QDir(m_process).exists());
    const QStringList removed = order.names();
    ASSERT_FALSE(removed.isEmpty());
    EXPECT_EQ(removed.last().toStdString(), "grid.lock") << removed.join(" ").toStdString();
    for (const char* name : {"Line_0_0.pgdp", "Line_0_1.pgdp", "shards"})
        EXPECT_TRUE(removed.contains(name)) << name;
}

// What the system will not let go of stays, and its reason is given; the
// rest goes.
TEST_F(ProcessFolderRemovalTest, WhatCannotBeRemovedStaysAndTheSystemSaysWhy)
{
    struct Case
    {
        const char* name;
        bool readOnlyWithAFile; // else an empty mount point
        std::string failure;
    };
    const Case cases[] = {
        {"a mount point", false, "Device or resource busy"},
        {"a file on a read-only file system", true, "Read-only file system"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fillProcess();
        const QString held = m_process + "/held";
        const TmpfsMount mount(held, "size=16k");
        if (!mount.mounted())
            GTEST_SKIP() << "a file system cannot be mounted here";
        if (c.readOnlyWithAFile) {
            writeFile((held + "/left.pgdp").toStdString(), "x");
            ASSERT_EQ(QProcess::execute("mount", {"-o", "remount,ro", held}), 0);
        }
        EXPECT_EQ(removeProcess().toStdString(), c.failure);
        EXPECT_TRUE(QDir(held).exists());
        EXPECT_EQ(QFile::exists(held + "/left.pgdp"), c.readOnlyWithAFile);
        EXPECT_FALSE(QFile::exists(m_process + "/Line_0_0.pgdp"));
        EXPECT_FALSE(QDir(m_process + "/shards").exists());
        EXPECT_TRUE(QDir(m_process).exists());
    }
}

} // namespace
