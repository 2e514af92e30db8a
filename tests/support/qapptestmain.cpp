// Test main for tests of windows: a QApplication (offscreen in the tests'
// environment) and log4cplus set up, with the C locale from the environment.
#include <QApplication>
#include <clocale>
#include <gtest/gtest.h>
#include <log4cplus/initializer.h>

// Qt's offscreen platform plugin never releases its screen: a cycle of the
// screen objects is left when the application object goes. Read by
// LeakSanitizer when the tests are built with it; the frames named are Qt's
// own, so a leak of the tests' or the program's objects is still reported.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n"
           "leak:QScreen::QScreen\n"
           "leak:QPlatformScreen::QPlatformScreen\n"
           "leak:QWindowSystemInterface::handleScreenAdded\n";
}

int main(int argc, char** argv)
{
    std::setlocale(LC_ALL, "");
    // Test listing at build time runs without the tests' environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    log4cplus::Initializer logging;
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
