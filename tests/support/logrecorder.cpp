/*
 * Collects every log record of the process into one shared list of "logger: message" lines. The
 * constructor empties the list, sets the root logger to INFO and attaches a named
 * RecordingAppender to it. The destructor removes the appender by that name, and lines returns a
 * copy of the list under the mutex.
 */
#include "support/logrecorder.h"

#include <QString>
#include <log4cplus/appender.h>
#include <log4cplus/logger.h>
#include <log4cplus/spi/loggingevent.h>
#include <mutex>

namespace zendel::testsupport {

namespace {

// Shared by all recorders, so a new recorder clears what an earlier one kept.
std::mutex s_mutex;
QStringList s_lines;
const log4cplus::tstring kAppenderName = LOG4CPLUS_TEXT("test-recorder");

class RecordingAppender : public log4cplus::Appender
{
public:
    // The name lets the destructor remove the appender without keeping a pointer to it.
    RecordingAppender() { setName(kAppenderName); }
    ~RecordingAppender() override { destructorImpl(); }
    void close() override {}

protected:
    void append(const log4cplus::spi::InternalLoggingEvent& event) override
    {
        const QString line = QString::fromStdString(event.getLoggerName()) + ": " +
                             QString::fromStdString(event.getMessage());
        std::lock_guard<std::mutex> lock(s_mutex);
        s_lines << line;
    }
};

} // namespace

LogRecorder::LogRecorder()
{
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        s_lines.clear();
    }
    log4cplus::Logger root = log4cplus::Logger::getRoot();
    root.setLogLevel(log4cplus::INFO_LOG_LEVEL);
    // Attached to the root, so records from other loggers reach it through the root.
    root.addAppender(log4cplus::SharedAppenderPtr(new RecordingAppender));
}

LogRecorder::~LogRecorder()
{
    log4cplus::Logger::getRoot().removeAppender(kAppenderName);
}

QStringList LogRecorder::lines() const
{
    std::lock_guard<std::mutex> lock(s_mutex);
    return s_lines;
}

} // namespace zendel::testsupport
