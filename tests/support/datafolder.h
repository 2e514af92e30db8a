#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A machine data folder of a test's own: "<root>/Valdren/zorb/" with the set-up
// folder "proj4" holding "Mercator.projsetup" as installed, and the installed
// logging configuration writing "zendelimp.log" into the data folder.
namespace zendel::testsupport {

// Sets "ProgramData" of this process, in its usual spelling.
void setProgramData(const QString& value);

class TestDataFolder
{
public:
    enum class Logging
    {
        Installed, // the installed configuration, console appender included
        FileOnly,  // a file appender only, so that the console shows the program's own output
        None       // no configuration at all
    };

    enum class Contents
    {
        Installed,        // "proj4" with "Mercator.projsetup"
        EmptySetupFolder, // "proj4" and nothing in it
        Nothing           // not even the data folder
    };

    explicit TestDataFolder(Logging logging = Logging::FileOnly,
                            Contents contents = Contents::Installed);

    bool isValid() const { return m_root.isValid(); }
    // The value to give "ProgramData".
    QString root() const { return m_root.path(); }
    // "<root>/Valdren/zorb"
    QString dataFolder() const;
    QString setupFolder() const { return dataFolder() + "/proj4"; }
    // Where the configuration writes the log: the installed one into the
    // user's state folder, which runProgram's environment puts under the root.
    QString logFile() const;
    QByteArray logText() const;

    // Sets "ProgramData" of this process to the root.
    void setProgramData() const;

private:
    QTemporaryDir m_root;
    Logging m_logging;
};

// A bare data folder that this process's "ProgramData" names from its
// construction on: for tests of the code that forms and fills it.
class SealedProgramData : public TestDataFolder
{
public:
    explicit SealedProgramData(Contents contents = Contents::EmptySetupFolder)
        : TestDataFolder(Logging::None, contents)
    {
        setProgramData();
    }
};

// The bytes of a file, a null array when it cannot be read.
QByteArray readAll(const QString& path);
// Writes the bytes to a file, replacing it; throws std::runtime_error on failure.
void writeBytes(const QString& path, const QByteArray& bytes);

} // namespace zendel::testsupport
