/*
 * Helpers for the georef tests: a private ProgramData folder, whole-file reads and writes, and
 * captures of std::cout and the program logger. StdoutCapture swaps std::cout onto its own buffer
 * and back. LogCapture attaches a recording appender to g_appLogger, so each capture sees only
 * output made while it lives.
 */
#include "georeftest.h"

#include "platform/applog.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <log4cplus/spi/loggingevent.h>

namespace zendel::georeftest {

namespace {

// Keeps a copy of each logged event's level, message, function and file.
class RecordingAppender : public log4cplus::Appender
{
public:
    // log4cplus requires derived appenders to call destructorImpl in their own destructor.
    ~RecordingAppender() override { destructorImpl(); }
    void close() override {}

    std::vector<LogRecord> records;

protected:
    void append(const log4cplus::spi::InternalLoggingEvent& event) override
    {
        records.push_back(
            {event.getLogLevel(), event.getMessage(), event.getFunction(), event.getFile()});
    }
};

} // namespace

SealedProgramData::SealedProgramData(Folders folders)
{
    // mkpath also creates the parent folders, so the data folder exists too.
    if (folders == Folders::DataFolder)
        QDir().mkpath(setupFolder());
    // Set in either case, so code reading ProgramData sees this root.
    setProgramData(root());
}

void setProgramData(const QString& value)
{
    // The 1 replaces any value already set.
    setenv("ProgramData", value.toUtf8().constData(), 1);
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

std::vector<std::string> sorted(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    return names;
}

// m_text is declared before m_saved, so it exists when its buffer is handed to std::cout; the old
// buffer is kept for the destructor.
StdoutCapture::StdoutCapture() : m_saved(std::cout.rdbuf(m_text.rdbuf())) {}

StdoutCapture::~StdoutCapture()
{
    std::cout.rdbuf(m_saved);
}

LogCapture::LogCapture() : m_appender(new RecordingAppender)
{
    g_appLogger.addAppender(m_appender);
}

LogCapture::~LogCapture()
{
    g_appLogger.removeAppender(m_appender);
}

const std::vector<LogRecord>& LogCapture::records() const
{
    // The cast holds because the constructor always stores a RecordingAppender.
    return static_cast<RecordingAppender&>(*m_appender).records;
}

} // namespace zendel::georeftest
