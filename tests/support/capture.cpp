/*
 * Backs the capture helpers. StreamCapture swaps a stream's buffer for its own string buffer and
 * puts the old one back on destruction. LogCapture hangs a RecordingAppender on a logger for as
 * long as it lives. The appender copies each event's logger name, level, message, function and
 * file into a list guarded by a mutex, and records, messages and lines read copies of that list.
 */
#include "support/capture.h"

#include "platform/applog.h"

#include <iostream>
#include <log4cplus/spi/loggingevent.h>

namespace zendel::testsupport {

namespace {

class RecordingAppender : public log4cplus::Appender
{
public:
    // destructorImpl is called from the derived destructor so that the appender is closed while
    // the derived object still exists.
    ~RecordingAppender() override { destructorImpl(); }
    // Nothing to close: the records live in memory.
    void close() override {}

    std::vector<LogRecord> records() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_records;
    }

protected:
    // Events can arrive from any thread, so the push takes the same mutex that records() takes.
    void append(const log4cplus::spi::InternalLoggingEvent& event) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_records.push_back({event.getLoggerName(), event.getLogLevel(), event.getMessage(),
                             event.getFunction(), event.getFile()});
    }

private:
    mutable std::mutex m_mutex;
    std::vector<LogRecord> m_records;
};

} // namespace

// The header declares m_text before m_saved, so the string buffer exists before rdbuf swaps it in;
// rdbuf returns the old buffer, which is kept for the destructor.
StreamCapture::StreamCapture(std::ostream& stream)
    : m_stream(stream), m_saved(stream.rdbuf(m_text.rdbuf()))
{
}

StreamCapture::~StreamCapture()
{
    m_stream.rdbuf(m_saved);
}

LogCapture::LogCapture() : LogCapture(g_appLogger) {}

LogCapture::LogCapture(const log4cplus::Logger& logger)
    : m_logger(logger), m_appender(new RecordingAppender)
{
    m_logger.addAppender(m_appender);
}

LogCapture::~LogCapture()
{
    m_logger.removeAppender(m_appender);
}

std::vector<LogRecord> LogCapture::records() const
{
    // The cast holds because m_appender is always the RecordingAppender made in the constructor.
    return static_cast<const RecordingAppender&>(*m_appender).records();
}

std::vector<std::string> LogCapture::messages() const
{
    std::vector<std::string> texts;
    for (const LogRecord& record : records())
        texts.push_back(record.message);
    return texts;
}

QStringList LogCapture::lines() const
{
    QStringList texts;
    for (const LogRecord& record : records())
        texts << QString::fromStdString(record.logger) + ": " +
                     QString::fromStdString(record.message);
    return texts;
}

} // namespace zendel::testsupport
