// Test main for tests that need a Qt application object: QProcess, queued
// signals and threads. The application object also sets the C locale from the
// environment, so that a decimal-comma fault would show.
#include <QCoreApplication>
#include <clocale>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    std::setlocale(LC_ALL, "");
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
