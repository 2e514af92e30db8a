/*
 * Runs the mount command at construction and unmounts in the destructor, but only when mount
 * exited with status zero.
 */
#include "support/tmpfsmount.h"

#include <QDir>
#include <QProcess>

namespace zendel::testsupport {

TmpfsMount::TmpfsMount(const QString& folder, const QString& options) : m_folder(folder)
{
    QDir().mkpath(folder);
    m_mounted = QProcess::execute("mount", {"-t", "tmpfs", "-o", options, "tmpfs", folder}) == 0;
}

TmpfsMount::~TmpfsMount()
{
    if (m_mounted)
        QProcess::execute("umount", {m_folder});
}

} // namespace zendel::testsupport
