#pragma once

// Qt's offscreen platform plugin never releases its screen: a cycle of the
// screen objects is left when the application object goes. Read by
// LeakSanitizer when a program is built with it; the frames named are Qt's
// own, so a leak of the tests' or the program's objects is still reported.
// Included once in each program, by the file of its main.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n"
           "leak:QScreen::QScreen\n"
           "leak:QPlatformScreen::QPlatformScreen\n"
           "leak:QWindowSystemInterface::handleScreenAdded\n";
}
