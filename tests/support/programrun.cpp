/*
 * Runs the program, or another command, as a child process and collects what it did.
 * environmentWithProgramData copies this process's environment, keeps exactly one ProgramData
 * entry or none, and selects Qt's offscreen platform. runCommand starts the command in a working
 * folder with that environment and waits up to a timeout. It returns both output streams, the exit
 * code, and whether the command crashed or hung.
 */
#include "support/programrun.h"

#include <QProcess>

namespace zendel::testsupport {

QStringList toArguments(const std::vector<std::string>& arguments)
{
    QStringList list;
    for (const std::string& argument : arguments)
        list << QString::fromStdString(argument);
    return list;
}

QString programPath()
{
    // ZENDELIMP_PATH is fixed at build time.
    return QStringLiteral(ZENDELIMP_PATH);
}

QProcessEnvironment environmentWithProgramData(const QString& root)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Every spelling is removed, whatever its case, so the child sees only the value set here and
    // none inherited; with an empty root it sees none at all.
    for (const QString& name : environment.keys()) {
        if (name.compare(QLatin1String("ProgramData"), Qt::CaseInsensitive) == 0)
            environment.remove(name);
    }
    if (!root.isEmpty()) {
        environment.insert(QStringLiteral("ProgramData"), root);
        // The installed logging configuration writes into the user's state folder.
        environment.insert(QStringLiteral("XDG_STATE_HOME"), root + QStringLiteral("/state"));
    }
    // Always set, so no run needs a display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return environment;
}

ProgramRun runCommand(const QString& command, const QStringList& arguments,
                      const QString& workingFolder, const QProcessEnvironment& environment,
                      int timeoutMs)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(workingFolder);
    process.start(command, arguments);
    ProgramRun run;
    // A command that fails to start or runs past timeoutMs is killed, waited for, and counted as
    // crashed.
    if (!process.waitForStarted() || !process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        run.crashed = true;
    }
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    // A crash exit also counts; exitCode is the program's own code only when crashed is false.
    run.crashed = run.crashed || process.exitStatus() != QProcess::NormalExit;
    run.exitCode = process.exitCode();
    return run;
}

ProgramRun runProgram(const QStringList& arguments, const QString& workingFolder,
                      const QProcessEnvironment& environment, int timeoutMs)
{
    return runCommand(programPath(), arguments, workingFolder, environment, timeoutMs);
}

} // namespace zendel::testsupport
