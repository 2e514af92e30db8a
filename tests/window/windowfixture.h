#pragma once

#include "support/capture.h"
#include "support/datafolder.h"
#include "window/cvdimpgui.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

// A window test's own world: a sealed "ProgramData", a working folder of its
// own and a record of the log. The window's worker thread runs until the
// process ends in the program; here it is stopped once the window has gone,
// so that nothing of the test is left behind.
class WindowTest : public ::testing::Test
{
protected:
    WindowTest();
    ~WindowTest() override;

    CVDImpGui& window();
    void destroyWindow();

    QString workFolder() const { return m_work.path(); }
    // A fresh folder inside the working folder.
    QString makeFolder(const QString& name) const;

    // What went to the debug output since the test began, from any thread.
    static QStringList debugOutput();

    // Pumps events until the condition holds or the guard time runs out.
    static bool waitUntil(const std::function<bool()>& condition, int guardMs = 60000);

    zendel::testsupport::TestDataFolder m_data;
    QTemporaryDir m_work;
    zendel::testsupport::LogCapture m_log{log4cplus::Logger::getRoot()};

private:
    std::unique_ptr<CVDImpGui> m_window;
    QThread* m_thread = nullptr;
};

// A raw file with a short survey line starting at the position, its
// modification time set minutes back from now.
void writeRawFile(const QString& path, double latitude, double longitude, int minutesAgo = 0);

QString statusText(CVDImpGui& window);
