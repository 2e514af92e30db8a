/*
 * Gives every window test its own setting: the constructor sends Qt debug messages into a list
 * guarded by a mutex, points ProgramData at the test's data folder and makes the temporary folder
 * current. window() builds the window on first use. destroyWindow() takes its worker thread before
 * the window goes, and the destructor then quits, joins and deletes that thread. Free helpers
 * write back-dated raw files and read the status bar, and waitUntil polls a condition while
 * pumping events.
 */
#include "windowfixture.h"

#include "support/rawdata.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStatusBar>
#include <QThread>
#include <mutex>

namespace {

// Messages may come from any thread, so every access to the list takes this lock.
std::mutex s_debugMutex;
QStringList s_debugLines;

void recordDebugOutput(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    // Warnings and other kinds are dropped; only qDebug lines are kept.
    if (type != QtDebugMsg)
        return;
    std::lock_guard<std::mutex> lock(s_debugMutex);
    s_debugLines << message;
}

} // namespace

QStringList WindowTest::debugOutput()
{
    std::lock_guard<std::mutex> lock(s_debugMutex);
    return s_debugLines;
}

WindowTest::WindowTest()
{
    qInstallMessageHandler(recordDebugOutput);
    m_data.setProgramData();
    QDir::setCurrent(m_work.path());
}

WindowTest::~WindowTest()
{
    destroyWindow();
    // Quit, then wait before delete, because Qt aborts when a QThread object is destroyed while
    // its thread still runs.
    if (m_thread != nullptr) {
        m_thread->quit();
        m_thread->wait();
        delete m_thread;
    }
    qInstallMessageHandler(nullptr);
}

CVDImpGui& WindowTest::window()
{
    if (!m_window)
        m_window = std::make_unique<CVDImpGui>(nullptr);
    return *m_window;
}

void WindowTest::destroyWindow()
{
    if (!m_window)
        return;
    // Taken here because once the window is reset it can no longer be asked for its thread.
    if (m_window->workerThread() != nullptr)
        m_thread = m_window->workerThread();
    m_window.reset();
}

QString WindowTest::makeFolder(const QString& name) const
{
    const QString path = m_work.path() + "/" + name;
    QDir().mkpath(path);
    return path;
}

bool WindowTest::waitUntil(const std::function<bool()>& condition, int guardMs)
{
    const qint64 end = QDateTime::currentMSecsSinceEpoch() + guardMs;
    while (!condition()) {
        if (QDateTime::currentMSecsSinceEpoch() > end)
            return false;
        // At most 20 ms of events per pass, then a 2 ms pause, so a false condition does not spin
        // the processor.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

void writeRawFile(const QString& path, double latitude, double longitude, int minutesAgo)
{
    using namespace zendel::testsupport;
    std::string bytes;
    // 200 positions, each 0.00001 degrees further north than the last, so only the first lies
    // exactly at the given latitude.
    for (int i = 0; i < 200; ++i) {
        bytes += positionDatagram(latitude + 0.00001 * i, longitude);
        bytes += datagram(120, "DPTH");
    }
    writeFile(path.toStdString(), bytes);
    QFile file(path);
    file.open(QIODevice::ReadWrite);
    // Twenty minutes back is 1200 seconds before now; 60LL keeps the product in 64 bits.
    file.setFileTime(QDateTime::currentDateTime().addSecs(-60LL * minutesAgo),
                     QFileDevice::FileModificationTime);
}

QString statusText(CVDImpGui& window)
{
    return window.statusBar()->currentMessage();
}
