/*
 * Keeps the console window's visibility in one atomic flag, visible at start, so any thread may
 * set or read it.
 */
#include "platform/consolewindow.h"

#include <atomic>

namespace zendel::platform {

namespace {
std::atomic<bool> s_consoleVisible{true};
}

void hideConsoleWindow()
{
    s_consoleVisible = false;
}

void showConsoleWindow()
{
    s_consoleVisible = true;
}

bool isConsoleWindowVisible()
{
    return s_consoleVisible;
}

} // namespace zendel::platform
