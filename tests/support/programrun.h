#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Runs the real program as a process and keeps what it wrote.
namespace zendel::testsupport {

struct ProgramRun
{
    QByteArray out;
    QByteArray err;
    int exitCode = -1;
    bool crashed = false;
};

// The path of the built program.
QString programPath();

// The environment of this process with every spelling of "ProgramData"
// removed and the given root set, or none set when the root is empty.
QProcessEnvironment environmentWithProgramData(const QString& root);

// Runs the program with the arguments in the working folder and environment.
ProgramRun runProgram(const QStringList& arguments, const QString& workingFolder,
                      const QProcessEnvironment& environment, int timeoutMs = 120000);

} // namespace zendel::testsupport
