#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <log4cplus/appender.h>
#include <log4cplus/loglevel.h>
#include <sstream>
#include <string>
#include <vector>

namespace zendel::georeftest {

// A "ProgramData" of the test's own. With a data folder it holds
// "Valdren/zorb/proj4", empty.
class SealedProgramData
{
public:
    enum class Folders
    {
        DataFolder,
        None
    };

    explicit SealedProgramData(Folders folders = Folders::DataFolder);

    QString root() const { return m_root.path(); }
    QString dataFolder() const { return root() + "/Valdren/zorb"; }
    QString setupFolder() const { return dataFolder() + "/proj4"; }

private:
    QTemporaryDir m_root;
};

void setProgramData(const QString& value);

// The bytes of a file; a null array when it cannot be read.
QByteArray fileBytes(const QString& path);
void writeBytes(const QString& path, const QByteArray& bytes);
std::vector<std::string> sorted(std::vector<std::string> names);

// Everything written to std::cout while the object lives.
class StdoutCapture
{
public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    std::string text() const { return m_text.str(); }

private:
    std::ostringstream m_text;
    std::streambuf* m_saved;
};

struct LogRecord
{
    log4cplus::LogLevel level;
    std::string message;
    std::string function;
    std::string file;
};

// Every record of the program logger while the object lives.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<LogRecord>& records() const;

private:
    log4cplus::SharedAppenderPtr m_appender;
};

} // namespace zendel::georeftest
