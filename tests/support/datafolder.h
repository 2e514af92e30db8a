#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A machine data folder of a test's own: "<root>/Valdren/zorb/" with the set-up
// folder "proj4" holding "Mercator.projsetup" as installed, and the installed
// logging configuration writing "zendelimp.log" into the data folder.
namespace zendel::testsupport {

class TestDataFolder
{
public:
    enum class Logging
    {
        Installed, // the installed configuration, console appender included
        FileOnly,  // a file appender only, so that the console shows the program's own output
        None       // no configuration at all
    };

    explicit TestDataFolder(Logging logging = Logging::FileOnly);

    bool isValid() const { return m_root.isValid(); }
    // The value to give "ProgramData".
    QString root() const { return m_root.path(); }
    // "<root>/Valdren/zorb"
    QString dataFolder() const;
    QString setupFolder() const { return dataFolder() + "/proj4"; }
    QString logFile() const { return dataFolder() + "/zendelimp.log"; }
    QByteArray logText() const;

    // Sets "ProgramData" of this process to the root.
    void setProgramData() const;

private:
    QTemporaryDir m_root;
};

// The bytes of a file, empty when it cannot be read.
QByteArray readAll(const QString& path);

} // namespace zendel::testsupport
