#pragma once

#include <QStringList>

// Keeps every log record of this process, from any thread, as
// "<logger name>: <message>", while it lives.
namespace zendel::testsupport {

class LogRecorder
{
public:
    LogRecorder();
    ~LogRecorder();
    LogRecorder(const LogRecorder&) = delete;
    LogRecorder& operator=(const LogRecorder&) = delete;

    QStringList lines() const;
};

} // namespace zendel::testsupport
