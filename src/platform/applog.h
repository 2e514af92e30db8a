#pragma once

#include <QString>
#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>
#include <log4cplus/tstring.h>
#include <string>

// The program-wide logger "ZendelImp". Every log record of the program is
// written with LOG4CPLUS_INFO: the informational level only, with the source
// file, line and function of the call.
extern log4cplus::Logger g_appLogger;

namespace zendel::platform {

// Texts handed to log4cplus, right for its narrow (UTF-8) and wide builds.
log4cplus::tstring toLogText(const QString& text);
log4cplus::tstring toLogText(const std::string& utf8Text);

// Shuts log4cplus down. Called once, on the way out of the process; no log
// call may follow it.
void shutDownLogging();

} // namespace zendel::platform
