// Test main for tests of windows: a QApplication (offscreen in the tests'
// environment) and log4cplus set up, with the C locale from the environment.
#include "support/offscreenleaks.h"

#include <QApplication>
#include <clocale>
#include <gtest/gtest.h>
#include <log4cplus/initializer.h>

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
