/*
 * Flushes the C++ and C standard streams and logging, then ends the process with _Exit.
 */
#include "app/processend.h"

#include "platform/applog.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace zendel::app {

void endProcessAtOnce(int status)
{
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    zendel::platform::shutDownLogging();
    std::_Exit(status);
}

} // namespace zendel::app
