/*
 * Lets a test run the program, or any command, as a user id that no account uses, by way of
 * setpriv, and prlimit when a process limit is wanted. The constructor checks each need in turn:
 * root, both tools, a switch that runs "true", and whether the switched user can execute the
 * program. It keeps the first reason that fails, so an empty reason means every check passed.
 * runCommand builds the setpriv arguments from switchArguments and passes them to the free
 * runCommand.
 */
#include "support/otheruser.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <unistd.h>

namespace zendel::testsupport {

// For example, pid 4321 gives user id 2000004321; Linux process ids stay far below the 2294967295
// left before unsigned overflow.
OtherUser::OtherUser()
    // A user id of its own for each test process, far above any account, so
    // that tests running side by side do not count against each other's
    // limits.
    : m_uid(2000000000u + static_cast<unsigned>(::getpid()))
{
    if (::geteuid() != 0) {
        m_unusable = "switching to another user needs root";
        return;
    }
    for (const char* tool : {"setpriv", "prlimit"}) {
        if (QStandardPaths::findExecutable(tool).isEmpty()) {
            m_unusable = QString("%1 is not installed").arg(tool);
            return;
        }
    }
    // Running "true" as the switched user checks the switch alone; "test -x" then checks that the
    // user can reach and execute the program, which fails when any folder on its path is closed to
    // others.
    if (QProcess::execute("setpriv", switchArguments() << "true") != 0)
        m_unusable = "this process cannot switch to another user";
    else if (QProcess::execute("setpriv", switchArguments() << "test"
                                                            << "-x" << programPath()) != 0)
        m_unusable = "another user cannot run " + programPath();
}

QStringList OtherUser::switchArguments() const
{
    const QString id = QString::number(m_uid);
    // The same number serves as user and group, with no supplementary groups and no inheritable
    // capabilities, so the command keeps nothing of root's.
    return {"--reuid=" + id, "--regid=" + id, "--clear-groups", "--inh-caps=-all"};
}

void OtherUser::openToEveryone(const QString& folder)
{
    // Sets mode 0777 on the folder and on every entry below it, files included.
    const auto all = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                     QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther |
                     QFile::ExeOther;
    QFile::setPermissions(folder, all);
    QDirIterator entries(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext())
        QFile::setPermissions(entries.next(), all);
}

ProgramRun OtherUser::runProgram(const QStringList& arguments, const QString& workingFolder,
                                 const QProcessEnvironment& environment, int threadLimit,
                                 int timeoutMs) const
{
    return runCommand(programPath(), arguments, workingFolder, environment, threadLimit, timeoutMs);
}

ProgramRun OtherUser::runCommand(const QString& command, const QStringList& arguments,
                                 const QString& workingFolder,
                                 const QProcessEnvironment& environment, int threadLimit,
                                 int timeoutMs) const
{
    QStringList switched = switchArguments();
    // prlimit runs after the switch, so the process-count limit is set on a process the new user
    // already owns, and it counts that user's processes and threads.
    if (threadLimit > 0)
        switched << "prlimit" << QString("--nproc=%1").arg(threadLimit);
    switched << command << arguments;
    // Qualified to reach the free function; the unqualified name would find this member.
    return zendel::testsupport::runCommand("setpriv", switched, workingFolder, environment,
                                           timeoutMs);
}

} // namespace zendel::testsupport
