/*
 * Checks that the console window starts visible, and that hiding or showing it twice in a row
 * leaves the same state as doing it once.
 */
#include "platform/consolewindow.h"

#include <gtest/gtest.h>

using namespace zendel::platform;

TEST(ConsoleWindow, RecordsHideAndShow)
{
    EXPECT_TRUE(isConsoleWindowVisible());
    hideConsoleWindow();
    EXPECT_FALSE(isConsoleWindowVisible());
    hideConsoleWindow();
    EXPECT_FALSE(isConsoleWindowVisible());
    showConsoleWindow();
    EXPECT_TRUE(isConsoleWindowVisible());
    showConsoleWindow();
    EXPECT_TRUE(isConsoleWindowVisible());
}
