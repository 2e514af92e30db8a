#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

// Runs the real program as a process and keeps what it wrote.
namespace zendel::testsupport {

struct ProgramRun
{
    QByteArray out;
    QByteArray err;
    int exitCode = -1;
    bool crashed = false;
};

// The arguments of a command line as the program's argument list.
QStringList toArguments(const std::vector<std::string>& arguments);

// The path of the built program.
QString programPath();

// The environment of this process with every spelling of "ProgramData"
// removed and the given root set, or none set when the root is empty.
QProcessEnvironment environmentWithProgramData(const QString& root);

// Runs a command in the working folder and environment; one that has not
// ended after the timeout is killed and counts as crashed.
ProgramRun runCommand(const QString& command, const QStringList& arguments,
                      const QString& workingFolder, const QProcessEnvironment& environment,
                      int timeoutMs);

// Runs the program with the arguments in the working folder and environment.
ProgramRun runProgram(const QStringList& arguments, const QString& workingFolder,
                      const QProcessEnvironment& environment, int timeoutMs = 120000);

} // namespace zendel::testsupport
