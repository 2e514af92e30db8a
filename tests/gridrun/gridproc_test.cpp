#include "georef/cprojection.h"
#include "gridrun/cgridproc.h"
#include "gridrun/gridrunstart.h"
#include "meshwright/meshwright.h"
#include "support/capture.h"
#include "support/datafolder.h"
#include "support/foldersnapshot.h"
#include "support/otheruser.h"
#include "support/rawdata.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>
#include <condition_variable>
#include <fcntl.h>
#include <gdal.h>
#include <gtest/gtest.h>
#include <log4cplus/appender.h>
#include <log4cplus/config.hxx>
#include <log4cplus/logger.h>
#include <log4cplus/spi/loggingevent.h>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using zendel::testsupport::datagram;
using zendel::testsupport::findBelow;
using zendel::testsupport::LogCapture;
using zendel::testsupport::OtherUser;
using zendel::testsupport::positionDatagram;
using zendel::testsupport::ProgramRun;
using zendel::testsupport::readAll;
using zendel::testsupport::TestDataFolder;
using zendel::testsupport::writeFile;

const QString kCompleting = QStringLiteral("Completing gridding. Please wait.");
// Set for the test process that runs under a limit on threads.
const char kThreadLimitedProcess[] = "ZENDEL_THREAD_LIMITED_PROCESS";

// A caller of the worker with the members and slots of a front end. Unlike
// the program's front ends it stops its worker thread when it goes, so that
// each test leaves nothing running.
class TestFrontEnd : public QObject
{
    Q_OBJECT

public:
    ~TestFrontEnd() override
    {
        if (m_pThread != nullptr) {
            m_pThread->quit();
            m_pThread->wait();
        }
        delete m_pGridProc;
        delete m_pThread;
    }

    // Starts a run and waits for its sigFinish to arrive.
    bool run(Meshwright* engine, const QStringList& files)
    {
        m_files = files;
        m_pMeshwright = engine;
        QSignalSpy done(this, &TestFrontEnd::runDone);
        if (!zendel::gridrun::startGridRun(*this) || !done.wait(20000))
            return false;
        // sigFinish reaches this thread while the worker may still be in
        // processFiles: wait until its thread is idle again.
        QMetaObject::invokeMethod(
            m_pGridProc, [] {}, Qt::BlockingQueuedConnection);
        return true;
    }

    Meshwright* m_pMeshwright = nullptr;
    QStringList m_files;
    QStringList* m_pLstFiles = &m_files;
    CGridProc* m_pGridProc = nullptr;
    QThread* m_pThread = nullptr;

    QStringList m_messages;
    int m_finished = 0;
    bool m_slotsOnMainThread = true;

signals:
    void startProcSig(void* pMeshwright, QStringList* pLstfiles);
    void runDone();

public slots:
    void messageInput(const QString& stMsg)
    {
        m_slotsOnMainThread &= QThread::currentThread() == QCoreApplication::instance()->thread();
        m_messages << stMsg;
    }
    void onFinished()
    {
        m_slotsOnMainThread &= QThread::currentThread() == QCoreApplication::instance()->thread();
        ++m_finished;
        emit runDone();
    }
};

// Records, on the worker's own thread, what the engine had written by the
// time of each of the worker's signals.
class WorkerObserver
{
public:
    struct Snapshot
    {
        QString event; // the message, or "sigFinish"
        int trackLines;
        long long counted; // positions in the tile's intermediate file
        int grids;
        bool onWorkerThread;
        std::vector<std::string> logLines;
        QStringList debugLines;
    };

    WorkerObserver(CGridProc* worker, QThread* thread, QString trackFile, QString gridFolder,
                   const LogCapture& log)
        : m_thread(thread), m_trackFile(std::move(trackFile)), m_gridFolder(std::move(gridFolder)),
          m_log(log)
    {
        QObject::connect(
            worker, &CGridProc::sendMsgToGUI, worker,
            [this](const QString& message) { record(message); }, Qt::DirectConnection);
        QObject::connect(
            worker, &CGridProc::sigFinish, worker,
            [this]() { record(QStringLiteral("sigFinish")); }, Qt::DirectConnection);
    }

    std::vector<Snapshot> snapshots() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_snapshots;
    }

    static std::mutex s_mutex;
    static QStringList s_debugLines;

private:
    // A file of the run's grid wherever its staging folder holds it, or a
    // path where there is none.
    QString staged(const QString& name) const
    {
        return findBelow(m_gridFolder + "/Process/survey7.building", name);
    }

    void record(const QString& event)
    {
        Snapshot snapshot{
            event,
            // The grid's files grow in the run's staging
            // folder until the grid is complete.
            static_cast<int>(readAll(staged(QFileInfo(m_trackFile).fileName())).count('\n') +
                             readAll(m_trackFile).count('\n')),
            countsIn(staged("survey7_0_0.pgdp")) +
                countsIn(m_gridFolder + "/Process/survey7_0_0.pgdp"),
            static_cast<int>(QDir(m_gridFolder).entryList({"*.tif"}).size()),
            QThread::currentThread() == m_thread,
            m_log.messages(),
            {}};
        {
            std::lock_guard<std::mutex> lock(s_mutex);
            snapshot.debugLines = s_debugLines;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_snapshots.push_back(std::move(snapshot));
    }

    // The sum of the counts of the cell and count pairs after the 32-byte
    // header.
    static long long countsIn(const QString& pgdp)
    {
        const QByteArray bytes = readAll(pgdp);
        long long total = 0;
        for (int offset = 36; offset + 4 <= bytes.size(); offset += 8)
            total += qFromLittleEndian<quint32>(bytes.constData() + offset);
        return total;
    }

    QThread* m_thread;
    QString m_trackFile;
    QString m_gridFolder;
    const LogCapture& m_log;
    mutable std::mutex m_mutex;
    std::vector<Snapshot> m_snapshots;
};

std::mutex WorkerObserver::s_mutex;
QStringList WorkerObserver::s_debugLines;

void recordDebugOutput(QtMsgType, const QMessageLogContext&, const QString& message)
{
    std::lock_guard<std::mutex> lock(WorkerObserver::s_mutex);
    WorkerObserver::s_debugLines << message;
}

// Sends file descriptor 2 to a file while it lives: the engine's warnings come
// from the worker thread.
class StderrToFile
{
public:
    explicit StderrToFile(const QString& path) : m_path(path)
    {
        m_saved = dup(STDERR_FILENO);
        const int fd = open(path.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, STDERR_FILENO);
        close(fd);
    }
    ~StderrToFile() { restore(); }
    StderrToFile(const StderrToFile&) = delete;
    StderrToFile& operator=(const StderrToFile&) = delete;

    QByteArray text()
    {
        restore();
        return readAll(m_path);
    }

private:
    void restore()
    {
        if (m_saved < 0)
            return;
        dup2(m_saved, STDERR_FILENO);
        close(m_saved);
        m_saved = -1;
    }

    QString m_path;
    int m_saved = -1;
};

class GridProcTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_data.isValid());
        ASSERT_TRUE(m_work.isValid());
        m_data.setProgramData();
        // Once per process; logging stays up until the process ends.
        log4cplus::initialize();
        m_gridFolder = m_work.path() + "/survey7";
        ASSERT_TRUE(QDir().mkpath(m_gridFolder));
        const QString setup = m_gridFolder + "/orb_projv6.txt";
        writeFile(setup.toStdString(),
                  "<ORB_Projection>\r\nEPSG:4326\r\n+proj=merc +units=cm +ellps=WGS84\r\n");
        CProjection::getInstance()->loadProjSetup(setup.toStdString());
        ASSERT_TRUE(CProjection::getInstance()->m_valid);

        clearRecords();
        m_previousHandler = qInstallMessageHandler(recordDebugOutput);
    }

    void TearDown() override
    {
        qInstallMessageHandler(m_previousHandler);
        m_log.reset();
    }

    void clearRecords()
    {
        m_log.reset();
        m_log = std::make_unique<LogCapture>(
            log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("GridProc")));
        std::lock_guard<std::mutex> lock(WorkerObserver::s_mutex);
        WorkerObserver::s_debugLines.clear();
    }

    // An engine set up as a front end sets it up.
    std::unique_ptr<Meshwright> newEngine()
    {
        auto engine = std::make_unique<Meshwright>(1);
        engine->setSkipDepths(0);
        engine->setProjection(CProjection::getInstance());
        EXPECT_TRUE(engine->setGridParameters(100, 128, true, "survey7", 0, m_gridFolder, QString(),
                                              QString(), 0));
        return engine;
    }

    QString rawFile(const QString& name, const std::string& bytes)
    {
        const QString path = m_work.path() + "/raw/" + name;
        QDir().mkpath(m_work.path() + "/raw");
        writeFile(path.toStdString(), bytes);
        return path;
    }

    QString trackFile() const { return m_gridFolder + "/survey7_track.csv"; }

    TestDataFolder m_data{TestDataFolder::Logging::None};
    QTemporaryDir m_work;
    QString m_gridFolder;
    QtMessageHandler m_previousHandler = nullptr;
    std::unique_ptr<LogCapture> m_log;
};

std::string positions(double degrees, int times)
{
    std::string bytes;
    for (int i = 0; i < times; ++i)
        bytes += positionDatagram(degrees, degrees) + datagram(20);
    return bytes;
}

TEST_F(GridProcTest, ThreeFilesAreGriddedInOrderWithOneMessageEach)
{
    const QStringList files = {rawFile("p.zendel", positions(0.0001, 1)),
                               rawFile("q.zendel", positions(0.0002, 2)),
                               rawFile("r.zendel", positions(0.0003, 3))};
    TestFrontEnd frontEnd;
    // The observer needs the worker, which the first run creates: that run
    // has an empty list and an engine of its own.
    auto firstEngine = newEngine();
    ASSERT_TRUE(frontEnd.run(firstEngine.get(), {}));
    frontEnd.m_messages.clear();
    frontEnd.m_finished = 0;
    clearRecords();

    auto engine = newEngine();
    WorkerObserver observer(frontEnd.m_pGridProc, frontEnd.m_pThread, trackFile(), m_gridFolder,
                            *m_log);
    ASSERT_TRUE(frontEnd.run(engine.get(), files));

    EXPECT_EQ(frontEnd.m_messages,
              QStringList({"Gridding file 1 of 3 (file size 0 KB):  p.zendel",
                           "Gridding file 2 of 3 (file size 0 KB):  q.zendel",
                           "Gridding file 3 of 3 (file size 0 KB):  r.zendel", kCompleting}));
    EXPECT_EQ(frontEnd.m_finished, 1);
    EXPECT_TRUE(frontEnd.m_slotsOnMainThread);

    // Each message comes before its file's grid call and after the track of
    // the file before it; the grids come after the last track, before the end.
    const std::vector<WorkerObserver::Snapshot> seen = observer.snapshots();
    ASSERT_EQ(seen.size(), 5u);
    const int positionsBefore[] = {0, 1, 3, 6, 6};
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(seen[i].event.toStdString());
        EXPECT_TRUE(seen[i].onWorkerThread);
        EXPECT_EQ(seen[i].counted, positionsBefore[i]);
        EXPECT_EQ(seen[i].trackLines, positionsBefore[i]);
        EXPECT_EQ(seen[i].grids, i + 1 < seen.size() ? 0 : 1);
    }
    EXPECT_EQ(seen.back().event, "sigFinish");

    // The closing log line and the total time are out before sigFinish.
    const std::vector<std::string>& log = seen.back().logLines;
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "processFiles - starting");
    EXPECT_EQ(log[1], "processFiles - finished");
    ASSERT_EQ(seen.back().debugLines.size(), 1);
    EXPECT_TRUE(seen.back().debugLines[0].contains(QRegularExpression("^Time total  \\d+$")))
        << seen.back().debugLines[0].toStdString();

    // The track holds p's point, then q's two, then r's three: each grid call
    // was followed by its own track call.
    const QList<QByteArray> lines = readAll(trackFile()).split('\n');
    ASSERT_EQ(lines.size(), 7);
    const int fileOfLine[] = {1, 2, 2, 3, 3, 3};
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(lines[i].split(',')[0].toDouble(), fileOfLine[i] * 1113.195, 0.01) << i;

    // The grid holds all three files: cells 11, 22 and 33 on the diagonal.
    GDALAllRegister();
    GDALDatasetH tile = GDALOpen(QFile::encodeName(m_gridFolder + "/survey7_0_0.tif"), GA_ReadOnly);
    ASSERT_NE(tile, nullptr);
    std::vector<std::uint32_t> counts(128 * 128);
    EXPECT_EQ(GDALRasterIO(GDALGetRasterBand(tile, 1), GF_Read, 0, 0, 128, 128, counts.data(), 128,
                           128, GDT_UInt32, 0, 0),
              CE_None);
    GDALClose(tile);
    auto cell = [&counts](int column, int row) { return counts[(127 - row) * 128 + column]; };
    EXPECT_EQ(cell(11, 11), 1);
    EXPECT_EQ(cell(22, 22), 2);
    EXPECT_EQ(cell(33, 33), 3);
}

TEST_F(GridProcTest, EmptyListOnlyCompletesTheGridding)
{
    auto engine = newEngine();
    // Data gathered before the run shows that the run finishes the gridding.
    engine->grid(rawFile("before.zendel", positions(0.001, 1)));

    TestFrontEnd frontEnd;
    ASSERT_TRUE(frontEnd.run(engine.get(), {}));
    EXPECT_EQ(frontEnd.m_messages, QStringList({kCompleting}));
    EXPECT_EQ(frontEnd.m_finished, 1);
    EXPECT_TRUE(QFile::exists(m_gridFolder + "/survey7_0_0.tif"));
    EXPECT_TRUE(QFile::exists(m_gridFolder + "/survey7.vrt"));
    // No file, so no track call either.
    EXPECT_FALSE(QFile::exists(trackFile()));
}

TEST_F(GridProcTest, MessagesShowTheSizeToTheNearestKilobyte)
{
    struct Case
    {
        const char* name;
        int bytes; // -1: no such file
        int kilobytes;
    };
    const Case cases[] = {{"zero.zendel", 0, 0},     {"b511.zendel", 511, 0},
                          {"b512.zendel", 512, 1},   {"b1535.zendel", 1535, 1},
                          {"b1536.zendel", 1536, 2}, {"missing.zendel", -1, 0}};
    QStringList files;
    QStringList expected;
    int number = 0;
    for (const Case& c : cases) {
        const QString path = c.bytes < 0 ? m_work.path() + "/raw/" + c.name
                                         : rawFile(c.name, c.bytes == 0 ? "" : datagram(c.bytes));
        files << path;
        expected << QStringLiteral("Gridding file %1 of 6 (file size %2 KB):  %3")
                        .arg(++number)
                        .arg(c.kilobytes)
                        .arg(c.name);
    }
    expected << kCompleting;

    auto engine = newEngine();
    TestFrontEnd frontEnd;
    StderrToFile errors(m_work.path() + "/stderr.txt");
    ASSERT_TRUE(frontEnd.run(engine.get(), files));
    const QByteArray warnings = errors.text();
    EXPECT_EQ(frontEnd.m_messages, expected);
    // The missing file still went to the engine, by its full path.
    EXPECT_TRUE(warnings.contains(files.back().toUtf8())) << warnings.data();
}

TEST_F(GridProcTest, SecondRunReusesTheWorkerAndItsThread)
{
    TestFrontEnd frontEnd;
    auto first = newEngine();
    ASSERT_TRUE(frontEnd.run(first.get(), {rawFile("a.zendel", positions(0.001, 1)),
                                           rawFile("b.zendel", positions(0.001, 1))}));
    CGridProc* worker = frontEnd.m_pGridProc;
    QThread* thread = frontEnd.m_pThread;
    ASSERT_NE(worker, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(worker->parent(), nullptr);
    EXPECT_EQ(worker->thread(), thread);
    EXPECT_TRUE(thread->isRunning());
    EXPECT_EQ(thread->priority(), QThread::InheritPriority);

    // As the window does: a new engine for the next import.
    first.reset();
    auto second = newEngine();
    frontEnd.m_messages.clear();
    ASSERT_TRUE(frontEnd.run(second.get(), {rawFile("c.zendel", positions(0.002, 4))}));
    EXPECT_EQ(frontEnd.m_pGridProc, worker);
    EXPECT_EQ(frontEnd.m_pThread, thread);
    EXPECT_TRUE(thread->isRunning());
    // Counted from 1 again, and each message arrives once: no connection was
    // made twice.
    EXPECT_EQ(frontEnd.m_messages,
              QStringList({"Gridding file 1 of 1 (file size 0 KB):  c.zendel", kCompleting}));
    EXPECT_EQ(frontEnd.m_finished, 2);
    // Each engine makes a new grid: the second's track, four lines, takes
    // the place of the first's two.
    EXPECT_EQ(readAll(trackFile()).count('\n'), 4);
}

// The process that the next test starts under a limit on threads: it takes
// every thread the limit leaves, so that the worker's cannot start.
TEST_F(GridProcTest, ThreadLimitedProcess)
{
    if (qEnvironmentVariableIsEmpty(kThreadLimitedProcess))
        GTEST_SKIP() << "runs only as the process that the next test starts";
    // The engine's own threads start with its grid.
    auto engine = newEngine();
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    std::vector<std::thread> holders;
    try {
        for (;;)
            holders.emplace_back([&] {
                std::unique_lock<std::mutex> lock(mutex);
                released.wait(lock, [&] { return release; });
            });
    } catch (const std::system_error&) {
    }
    auto releaseHolders = [&] {
        {
            std::lock_guard<std::mutex> lock(mutex);
            release = true;
        }
        released.notify_all();
        for (std::thread& holder : holders)
            holder.join();
        holders.clear();
    };

    TestFrontEnd frontEnd;
    frontEnd.m_pMeshwright = engine.get();
    frontEnd.m_files = QStringList{rawFile("a.zendel", positions(0.001, 1))};
    const bool started = zendel::gridrun::startGridRun(frontEnd);
    releaseHolders();
    EXPECT_FALSE(started);
    EXPECT_EQ(frontEnd.m_pThread, nullptr);
    // Nothing ran: not on a thread that never started, and not on this one.
    QCoreApplication::processEvents();
    EXPECT_TRUE(frontEnd.m_messages.isEmpty());
    EXPECT_EQ(frontEnd.m_finished, 0);
    ASSERT_NE(frontEnd.m_pGridProc, nullptr);
    EXPECT_EQ(frontEnd.m_pGridProc->thread(), QThread::currentThread());

    // With threads to spare again, the next run starts its thread and moves
    // the same worker to it.
    CGridProc* worker = frontEnd.m_pGridProc;
    ASSERT_TRUE(frontEnd.run(engine.get(), {rawFile("b.zendel", positions(0.001, 2))}));
    EXPECT_EQ(frontEnd.m_pGridProc, worker);
    ASSERT_NE(frontEnd.m_pThread, nullptr);
    EXPECT_EQ(worker->thread(), frontEnd.m_pThread);
    EXPECT_EQ(frontEnd.m_messages,
              QStringList({"Gridding file 1 of 1 (file size 0 KB):  b.zendel", kCompleting}));
    EXPECT_EQ(frontEnd.m_finished, 1);
}

TEST_F(GridProcTest, AWorkerThreadThatCannotStartIsReportedAndTriedAgainNextRun)
{
    const OtherUser user;
    if (!user.unusableReason().isEmpty())
        GTEST_SKIP() << user.unusableReason().toStdString();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    OtherUser::openToEveryone(folder.path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kThreadLimitedProcess, "1");
    environment.insert("TMPDIR", folder.path());
    const ProgramRun run = user.runCommand(QCoreApplication::applicationFilePath(),
                                           {"--gtest_filter=GridProcTest.ThreadLimitedProcess"},
                                           folder.path(), environment, 64, 120000);
    ASSERT_FALSE(run.crashed) << "no end within the deadline, or a crash\n"
                              << run.out.constData() << run.err.constData();
    EXPECT_EQ(run.exitCode, 0) << run.out.constData() << run.err.constData();
    EXPECT_TRUE(run.out.contains("[  PASSED  ] 1 test")) << run.out.constData();
}

} // namespace

#include "gridproc_test.moc"
