#pragma once

#include "support/programrun.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Runs the real program as a user id of the test's own, which owns no other
// process and has none of root's privileges: a limit on the processes of a
// user then binds it, and so do file modes.
namespace zendel::testsupport {

class OtherUser
{
public:
    // Picks a user id that no other test process uses and checks that this
    // process can switch to it.
    OtherUser();

    // Empty when the user can be used, else why not.
    const QString& unusableReason() const { return m_unusable; }
    unsigned uid() const { return m_uid; }

    // Lets the user make files in the folder and read all that is in it.
    static void openToEveryone(const QString& folder);

    // Runs the program as the user; with a thread limit above 0 the user's
    // processes and threads may number at most that many.
    ProgramRun runProgram(const QStringList& arguments, const QString& workingFolder,
                          const QProcessEnvironment& environment, int threadLimit = 0,
                          int timeoutMs = 120000) const;
    // The same for any program.
    ProgramRun runCommand(const QString& command, const QStringList& arguments,
                          const QString& workingFolder, const QProcessEnvironment& environment,
                          int threadLimit = 0, int timeoutMs = 120000) const;

private:
    QStringList switchArguments() const;

    unsigned m_uid;
    QString m_unusable;
};

} // namespace zendel::testsupport
