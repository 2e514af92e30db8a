/*
 * Creates the program-wide logger when statics are set up, and turns Qt and UTF-8 texts into
 * log4cplus text, wide or narrow as the build requires.
 */
#include "platform/applog.h"

#include <log4cplus/config.hxx>
#include <log4cplus/logger.h>

log4cplus::Logger g_appLogger = log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("ZendelImp"));

namespace zendel::platform {

log4cplus::tstring toLogText(const QString& text)
{
#ifdef UNICODE
    return text.toStdWString();
#else
    return text.toStdString();
#endif
}

log4cplus::tstring toLogText(const std::string& utf8Text)
{
    // The bytes are decoded as UTF-8 first.
    return toLogText(QString::fromStdString(utf8Text));
}

void shutDownLogging()
{
    log4cplus::deinitialize();
}

} // namespace zendel::platform
