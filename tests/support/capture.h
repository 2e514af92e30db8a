#pragma once

#include <QStringList>
#include <iosfwd>
#include <log4cplus/appender.h>
#include <log4cplus/logger.h>
#include <log4cplus/loglevel.h>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

// What code under test writes to a standard stream or to a logger.
namespace zendel::testsupport {

// Everything written to the stream (std::cout, std::cerr) while the object lives.
class StreamCapture
{
public:
    explicit StreamCapture(std::ostream& stream);
    ~StreamCapture();
    StreamCapture(const StreamCapture&) = delete;
    StreamCapture& operator=(const StreamCapture&) = delete;

    std::string text() const { return m_text.str(); }

private:
    std::ostream& m_stream;
    std::ostringstream m_text;
    std::streambuf* m_saved;
};

struct LogRecord
{
    std::string logger;
    log4cplus::LogLevel level;
    std::string message;
    std::string function;
    std::string file;
};

// Every record of a logger (the program logger unless told otherwise; the
// root logger for every logger) while the object lives, from any thread.
class LogCapture
{
public:
    LogCapture();
    explicit LogCapture(const log4cplus::Logger& logger);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogRecord> records() const;
    std::vector<std::string> messages() const;
    // Each record as "<logger name>: <message>".
    QStringList lines() const;

private:
    log4cplus::Logger m_logger;
    log4cplus::SharedAppenderPtr m_appender;
};

} // namespace zendel::testsupport
