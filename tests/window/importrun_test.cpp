// Import runs from the window: the engine set up from the form, the run on the
// worker's thread, the end of the run and the close with its question.
#include "gridrun/cgridproc.h"
#include "platform/filelock.h"
#include "support/modaldialog.h"
#include "support/rawdata.h"
#include "support/tmpfsmount.h"
#include "windowfixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QtEndian>
#include <iostream>
#include <memory>
#include <string>

using zendel::testsupport::answerNextMessageBox;
using zendel::testsupport::answerNextModal;
using zendel::testsupport::chooseInNextFileDialog;
using zendel::testsupport::readAll;
using zendel::testsupport::TmpfsMount;

namespace {

// Status texts that several tests compare against.
const QString kDone = QStringLiteral("Gridding done!");
const QString kDeleting = QStringLiteral("Deleting intermediate files...");

// The note shown and logged when another import holds the Process folder's lock, so the folder is
// left in place.
QString inUseText(const QString& processFolder)
{
    return processFolder + " is in use by another import and was not deleted";
}

// Holds the lock of a grid folder's "Process" folder as an import does.
class OtherImport
{
public:
    // The Process folder is made first because the lock file lives inside it. holdsTheLock is true
    // only when tryLock reports Taken, so a test that asserts it knows the lock really is held.
    explicit OtherImport(const QString& gridFolder)
    {
        QDir().mkpath(gridFolder + "/Process");
        std::string reason;
        m_taken = m_lock.tryLock((gridFolder + "/Process/grid.lock").toStdString(), reason) ==
                  zendel::platform::FileLock::Outcome::Taken;
    }
    bool holdsTheLock() const { return m_taken; }

private:
    zendel::platform::FileLock m_lock;
    bool m_taken = false;
};

// The longest time that the event loop of this thread did not run.
class EventLoopWatch
{
public:
    EventLoopWatch()
    {
        // Each tick records the gap since the previous tick and keeps the largest gap seen.
        QObject::connect(&m_ticks, &QTimer::timeout, [this] {
            const qint64 now = m_clock.elapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
        m_clock.start();
        // A 1 ms interval makes any stall of the event loop longer than a tick show up as a gap.
        m_ticks.start(1);
    }
    // The time since the last tick counts too, so a loop that is blocked up to the moment of the
    // call is not missed. With ticks up to 2 ms and a call at 500 ms, the result is 498.
    qint64 longestGapMs() const { return std::max(m_longest, m_clock.elapsed() - m_last); }

private:
    QTimer m_ticks;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

// Many small files in a folder, as a wide survey leaves in "Process".
void fillFolder(const QString& folder, int count)
{
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i) {
        QFile file(QString("%1/filler_%2.pgdp").arg(folder).arg(i));
        // An ASSERT in a void helper only leaves the helper; the calling test goes on.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
}

class ImportRunTest : public WindowTest
{
protected:
    // The window is shown so that clicks and the modal dialogs they open reach it.
    ImportRunTest() { window().show(); }

    // Two raw files in a folder of their own, chosen in folder mode; the grid
    // folder is set to one inside the test's working folder. A file cut short
    // after them makes the run fail.
    QString select(const QString& rawName = "raw", const QString& gridName = "grids/Line1",
                   bool withACutFile = false)
    {
        const QString raw = makeFolder(rawName);
        writeRawFile(raw + "/one.zendel", 58.90, 5.20, 10);
        writeRawFile(raw + "/two.zendel", 58.90, 5.21, 5);
        if (withACutFile)
            zendel::testsupport::writeFile((raw + "/cut.zendel").toStdString(),
                                           zendel::testsupport::positionDatagram(58.9, 5.2) +
                                               zendel::testsupport::datagramHead(400, 20));
        // The answer is queued before the click, because the click opens the dialog modally and
        // does not return until the dialog closes.
        chooseInNextFileDialog({raw});
        QTest::mouseClick(window().btnDirSel, Qt::LeftButton);
        const QString grid = workFolder() + "/" + gridName;
        window().edtGridPath->setText(grid);
        return grid;
    }

    void clickImport() { QTest::mouseClick(window().btnImport, Qt::LeftButton); }

    bool waitForEnd()
    {
        // Returns waitUntil's result, so callers can ASSERT that the run ended rather than go on
        // with a run still going.
        return waitUntil([this] { return !window().runUnderWay(); });
    }

    // Runs the action on the worker's thread as the run ends, before the
    // window hears of it: the window's own connection is made again after
    // the action's, so that it comes second. The worker must exist, and the
    // action be in place before the run starts.
    QMetaObject::Connection atTheWorkersEnd(const std::function<void()>& action)
    {
        // Slots connected to one signal are called in connection order. Taking onFinished off and
        // connecting it again puts it after the hook.
        CVDImpGui& w = window();
        CGridProc* worker = w.gridProc();
        QObject::disconnect(worker, &CGridProc::sigFinish, &w, &CVDImpGui::onFinished);
        const QMetaObject::Connection hook =
            QObject::connect(worker, &CGridProc::sigFinish, worker, action, Qt::DirectConnection);
        QObject::connect(worker, &CGridProc::sigFinish, &w, &CVDImpGui::onFinished);
        // The hook is returned so that the caller can disconnect it after the run and the next run
        // does not repeat the action.
        return hook;
    }

    int logged(const QString& text) const
    {
        // Counts log lines that are exactly the prefix plus the text. The text is escaped, so dots
        // and brackets in paths are matched literally.
        return m_log.lines()
            .filter(QRegularExpression("^ZENDELImpl: " + QRegularExpression::escape(text) + "$"))
            .size();
    }

    // After a run or a refused import the window must have no wait cursor, enabled selection and
    // import controls, an empty file list and no run under way.
    void expectHandedBack()
    {
        CVDImpGui& w = window();
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        for (QWidget* control :
             {static_cast<QWidget*>(w.btnDirSel), static_cast<QWidget*>(w.btnImport),
              static_cast<QWidget*>(w.radioButtonFolder),
              static_cast<QWidget*>(w.radioButtonFiles)})
            EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
        EXPECT_TRUE(w.fileList().isEmpty());
        EXPECT_FALSE(w.runUnderWay());
    }

    static QStringList gridsIn(const QString& folder, const QString& survey)
    {
        // Takes every file named after the survey except its track CSV, so that only grid output
        // is compared; "Line1_track.csv" is dropped.
        QStringList grids = QDir(folder).entryList({survey + "_*"}, QDir::Files);
        grids.removeAll(survey + "_track.csv");
        return grids;
    }
};

TEST_F(ImportRunTest, WithoutASelectionOnlyWarns)
{
    CVDImpGui& w = window();
    clickImport();
    // With nothing selected, nothing is built: neither the engine nor the worker exists
    // afterwards.
    EXPECT_EQ(statusText(w), "Warning: No files found, please browse and make selection");
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(w.btnImport->isEnabled());
    EXPECT_EQ(w.engine(), nullptr);
    EXPECT_EQ(w.gridProc(), nullptr);
}

TEST_F(ImportRunTest, ImportsTheSelectionToGrids)
{
    const QString grid = select();
    CVDImpGui& w = window();
    QStringList shown;
    // Status messages are collected as they come, since the final "done" would replace the ones
    // shown during the run.
    QObject::connect(w.statusBar(), &QStatusBar::messageChanged,
                     [&shown](const QString& text) { shown << text; });

    clickImport();
    // Running: the wait cursor once, the four controls off, the run's objects made.
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    EXPECT_FALSE(w.btnDirSel->isEnabled());
    EXPECT_FALSE(w.btnImport->isEnabled());
    EXPECT_FALSE(w.radioButtonFolder->isEnabled());
    EXPECT_FALSE(w.radioButtonFiles->isEnabled());
    // Only the four selection and import controls are turned off; the grid path and tide controls
    // stay usable.
    EXPECT_TRUE(w.edtGridPath->isEnabled());
    EXPECT_TRUE(w.geTideFileButton->isEnabled());
    EXPECT_NE(w.engine(), nullptr);
    ASSERT_NE(w.gridProc(), nullptr);
    ASSERT_NE(w.workerThread(), nullptr);
    EXPECT_TRUE(w.workerThread()->isRunning());

    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(statusText(w), kDone);
    expectHandedBack();
    EXPECT_TRUE(shown.contains("Gridding file 1 of 2 (file size 34 KB):  one.zendel"))
        << shown.join(" | ").toStdString();
    EXPECT_TRUE(shown.contains("Completing gridding. Please wait."));

    EXPECT_TRUE(QFile::exists(grid + "/orb_projv6.txt"));
    EXPECT_FALSE(gridsIn(grid, "Line1").isEmpty());
    // The delete box starts checked, so the end of the run removes Process.
    EXPECT_FALSE(QDir(grid + "/Process").exists());
    const QString parameters = "CSurveyProc_L2::makeGrids : Setting the following ge params : "
                               "CellSize = 1, NoCells = 512, RefDepth = 0";
    EXPECT_TRUE(m_log.lines().contains("ZENDELImpl: " + parameters));
    EXPECT_TRUE(debugOutput().contains('"' + parameters + '"'));

    // Import again without a new selection: the list was emptied.
    clickImport();
    EXPECT_EQ(statusText(w), "Warning: No files found, please browse and make selection");
}

TEST_F(ImportRunTest, ASecondImportRunsOnTheSameWorkerAndKeepsProcessWhenAsked)
{
    select();
    CVDImpGui& w = window();
    clickImport();
    ASSERT_TRUE(waitForEnd());
    CGridProc* worker = w.gridProc();
    QThread* thread = w.workerThread();

    const QString grid = select("raw2", "grids/Line2");
    w.chkDelPGDP->setChecked(false);
    // Index 1 is the 256x256 entry, so the engine is given 256 cells per side.
    w.comboCells->setCurrentIndex(1);
    w.spinCellSize->setValue(0.29);
    clickImport();
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(statusText(w), kDone);
    // The second run reuses the worker and the thread made by the first; neither is made again.
    EXPECT_EQ(w.gridProc(), worker);
    EXPECT_EQ(w.workerThread(), thread);
    EXPECT_TRUE(QDir(grid + "/Process").exists());
    EXPECT_FALSE(gridsIn(grid, "Line2").isEmpty());
    // The message shows the box's value; the engine gets whole centimetres.
    EXPECT_TRUE(m_log.lines().contains(
        "ZENDELImpl: CSurveyProc_L2::makeGrids : Setting the following ge params : "
        "CellSize = 0.29, NoCells = 256, RefDepth = 0"));
    // The intermediate files' header holds the cell size in centimetres and
    // the cells per side that the engine was given.
    const QStringList intermediates =
        QDir(grid + "/Process").entryList({"Line2_*.pgdp"}, QDir::Files);
    ASSERT_FALSE(intermediates.isEmpty());
    const QByteArray header = readAll(grid + "/Process/" + intermediates.first()).left(16);
    ASSERT_EQ(header.size(), 16);
    // 0.29 m in the box becomes 29 centimetres at header offset 8, and 256 cells at offset 12.
    EXPECT_EQ(qFromLittleEndian<qint32>(header.constData() + 8), 29);
    EXPECT_EQ(qFromLittleEndian<qint32>(header.constData() + 12), 256);
    expectHandedBack();
}

TEST_F(ImportRunTest, EndOfRunRemovesOnlyTheProcessFolderOfItsOwnGridFolder)
{
    const QString grid = select();
    const QString other = makeFolder("elsewhere");
    QDir().mkpath(other + "/Process");
    CVDImpGui& w = window();
    clickImport();
    // The grid path is changed while the run goes on. The end of the run removes Process in the
    // folder the run used, not in the one the box now names.
    w.edtGridPath->setText(other);
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(statusText(w), kDone);
    EXPECT_FALSE(QDir(grid + "/Process").exists());
    EXPECT_TRUE(QDir(other + "/Process").exists());
}

TEST_F(ImportRunTest, EmptyGridFolderStopsBeforeAnythingIsMade)
{
    select();
    CVDImpGui& w = window();
    // The grid folder is cleared after the selection, so only the missing grid folder stops the
    // import.
    w.edtGridPath->clear();
    clickImport();
    EXPECT_EQ(statusText(w), "ERROR: No grid folder set, can't continue!");
    EXPECT_TRUE(m_log.lines().contains("ZENDELImpl: ERROR: No grid folder set, can't continue!"));
    EXPECT_TRUE(debugOutput().contains("ERROR: No grid folder set, can't continue!"));
    EXPECT_EQ(w.engine(), nullptr);
    EXPECT_EQ(w.gridProc(), nullptr);
    expectHandedBack();
}

TEST_F(ImportRunTest, NoProjectionSetUpStopsBeforeTheWorkerStarts)
{
    // The window is destroyed and the set-up folder removed before the window is made again, so
    // that it loads no projections.
    destroyWindow();
    ASSERT_TRUE(QDir(m_data.setupFolder()).removeRecursively());
    CVDImpGui& w = window();
    w.show();
    const QString grid = select();
    ASSERT_EQ(w.comboBoxProjections->count(), 0);
    clickImport();
    const QString error = "ERROR: No projection set-up in the grid folder, can't continue!";
    EXPECT_EQ(statusText(w), error);
    EXPECT_TRUE(m_log.lines().contains("ZENDELImpl: " + error));
    EXPECT_TRUE(debugOutput().contains(error));
    EXPECT_EQ(w.gridProc(), nullptr);
    EXPECT_TRUE(QDir(grid).exists());
    EXPECT_FALSE(QDir(grid + "/Process").exists());
    expectHandedBack();
}

TEST_F(ImportRunTest, ASetUpThatDoesNotLoadStopsBeforeTheWorkerStarts)
{
    const QString grid = select();
    QDir().mkpath(grid);
    // A set-up file whose projection string cannot load, placed where the import reads it.
    zendel::testsupport::writeFile((grid + "/orb_projv6.txt").toStdString(),
                                   "<ORB_Projection>\r\nEPSG:4326\r\n+proj=nonsense\r\n");
    CVDImpGui& w = window();
    clickImport();
    EXPECT_EQ(statusText(w), "ERROR: No projection set-up in the grid folder, can't continue!");
    EXPECT_EQ(w.gridProc(), nullptr);
    expectHandedBack();
}

TEST_F(ImportRunTest, RefusedGridParametersStopTheImportWithTheEnginesReason)
{
    struct Case
    {
        const char* name;
        QString tide;
        QString geoid;
        bool folderInUse;
        QString reason;
    };
    const QString missing = workFolder() + "/no-such.file";
    const Case cases[] = {
        {"Tide", missing, {}, false, "the tide file cannot be read"},
        {"Geoid", {}, missing, false, "the geoid file cannot be read"},
        {"InUse", {}, {}, true, "the grid folder is in use by another import"},
    };
    CVDImpGui& w = window();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString grid = select(QString("raw") + c.name, QString("grids/") + c.name);
        // Every case takes a lock, on an unused folder when the case is not about a folder in use,
        // so the ASSERT checks the helper works. The lock's holder lives only for the iteration.
        OtherImport other(c.folderInUse ? grid : workFolder() + "/grids/unused");
        ASSERT_TRUE(other.holdsTheLock());
        w.geTideFileLineEdit->setText(c.tide);
        w.geGeoidFileLineEdit->setText(c.geoid);
        clickImport();
        EXPECT_EQ(statusText(w), "ERROR: Failed at setGridParameters, can't continue: " + c.reason);
        const QString logText =
            "CSurveyProc_L2::makeGrids - ERROR : Failed at setGridParameters, can't continue: " +
            c.reason;
        EXPECT_TRUE(m_log.lines().contains("ZENDELImpl: " + logText));
        EXPECT_TRUE(debugOutput().contains(logText));
        EXPECT_EQ(w.gridProc(), nullptr);
        // The engine was made before the parameters were refused, but no worker was made.
        EXPECT_NE(w.engine(), nullptr);
        EXPECT_TRUE(QFile::exists(grid + "/orb_projv6.txt"));
        expectHandedBack();
    }
}

TEST_F(ImportRunTest, AGridFolderThatCannotBeCreatedOrWrittenIsNamedAsTheCause)
{
    const QString aFile = workFolder() + "/afile";
    zendel::testsupport::writeFile(aFile.toStdString(), "x");
    struct Case
    {
        QString gridFolder;
        QString reason; // empty: whatever the system says
    };
    const Case cases[] = {
        {aFile + "/grid", "Not a directory"},
        {"/proc/zendel-grid", {}}, // cannot be created, even by root
        {"/proc", {}},             // is there and cannot be written
    };
    const QString text = "ERROR: The grid folder cannot be created or written, can't continue!";
    CVDImpGui& w = window();
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gridFolder.toStdString());
        select(QString("raw%1").arg(++round));
        w.edtGridPath->setText(c.gridFolder);
        clickImport();
        EXPECT_EQ(statusText(w), text);
        const QString start = text + " (" + c.gridFolder + ": ";
        const QStringList logged = m_log.lines().filter("ZENDELImpl: " + start);
        ASSERT_EQ(logged.size(), 1);
        // 12 is the length of "ZENDELImpl: ", so mid skips the prefix and the fixed start and
        // leaves the reason; chopped(1) drops the closing bracket.
        const QString reason = logged.first().mid(12 + start.size()).chopped(1);
        if (c.reason.isEmpty())
            EXPECT_FALSE(reason.isEmpty());
        else
            EXPECT_EQ(reason, c.reason);
        // The same start appears once in the debug output as well.
        EXPECT_EQ(debugOutput().filter(start).size(), 1);
        EXPECT_EQ(w.gridProc(), nullptr);
        expectHandedBack();
    }
}

TEST_F(ImportRunTest, IllegalCellSizeStopsTheImport)
{
    const QString grid = select();
    CVDImpGui& w = window();
    // Lowering the minimum lets the value 0 be set, which the box would otherwise clamp to 0.1.
    w.spinCellSize->setMinimum(0.0); // the form's range would not let a user do this
    w.spinCellSize->setValue(0.0);
    clickImport();
    EXPECT_EQ(statusText(w), "ERROR: Cell size is illegal, can't continue!");
    EXPECT_TRUE(m_log.lines().contains(
        "ZENDELImpl: CSurveyProc_L2::makeGrids - ERROR : Cell size is illegal, can't continue!"));
    // The debug text is spelt differently from the logged one, so each is matched exactly as it is
    // emitted.
    EXPECT_TRUE(debugOutput().contains(
        "CSurveyProc_L2::makeGrids- ERROR : Cell size is illegal, can't continue!"));
    EXPECT_EQ(w.gridProc(), nullptr);
    EXPECT_TRUE(QFile::exists(grid + "/orb_projv6.txt"));
    expectHandedBack();
}

TEST_F(ImportRunTest, EngineFailuresDuringTheRunAreShownAndLogged)
{
    const QString raw = makeFolder("broken");
    writeRawFile(raw + "/good.zendel", 58.90, 5.20, 10);
    zendel::testsupport::writeFile((raw + "/cut.zendel").toStdString(),
                                   zendel::testsupport::positionDatagram(58.9, 5.2) +
                                       zendel::testsupport::datagramHead(400, 20));
    chooseInNextFileDialog({raw});
    CVDImpGui& w = window();
    QTest::mouseClick(w.btnDirSel, Qt::LeftButton);
    w.edtGridPath->setText(workFolder() + "/grids/Broken");
    clickImport();
    ASSERT_TRUE(waitForEnd());
    // The cut file makes the run end with the failure text, and Process is still removed
    // afterwards.
    EXPECT_EQ(statusText(w), "ERROR: Gridding incomplete, see the log!");
    // The engine's warning for the file is logged once.
    EXPECT_EQ(m_log.lines().filter("cut.zendel").size(), 1)
        << m_log.lines().join("\n").toStdString();
    EXPECT_TRUE(m_log.lines().contains("ZENDELImpl: ERROR: Gridding incomplete, see the log!"));
    EXPECT_TRUE(debugOutput().contains("ERROR: Gridding incomplete, see the log!"));
    EXPECT_FALSE(QDir(workFolder() + "/grids/Broken/Process").exists());
    expectHandedBack();
}

TEST_F(ImportRunTest, RawFilesWithoutAUsablePositionKeepTheEarlierGrid)
{
    const QString good = makeFolder("good");
    writeRawFile(good + "/good.zendel", 58.90, 5.20, 10);
    const QString empty = makeFolder("empty");
    // An empty raw file has no position datagram at all.
    zendel::testsupport::writeFile((empty + "/empty.zendel").toStdString(), "");
    const QString grid = workFolder() + "/grids/Harbour";
    CVDImpGui& w = window();
    QStringList earlierTiles;
    // The same grid folder is imported first from the good folder, then from the empty one, so
    // that the tiles of the first run can be compared after the second.
    for (const QString& raw : {good, empty}) {
        chooseInNextFileDialog({raw});
        QTest::mouseClick(w.btnDirSel, Qt::LeftButton);
        w.edtGridPath->setText(grid);
        clickImport();
        ASSERT_TRUE(waitForEnd());
        if (raw == good) {
            ASSERT_EQ(statusText(w), kDone);
            earlierTiles = gridsIn(grid, "Harbour");
            ASSERT_FALSE(earlierTiles.isEmpty());
        }
    }
    EXPECT_EQ(statusText(w), "ERROR: Gridding incomplete, see the log!");
    EXPECT_EQ(m_log.lines().filter("no usable position in the raw files").size(), 1)
        << m_log.lines().join("\n").toStdString();
    // The failed second run leaves the tiles and the virtual raster of the first run in place.
    EXPECT_EQ(gridsIn(grid, "Harbour"), earlierTiles);
    EXPECT_TRUE(QFileInfo(grid + "/Harbour.vrt").isFile());
    expectHandedBack();
}

TEST_F(ImportRunTest, CloseIsRefusedWhileARunIsUnderWay)
{
    const QString grid = select();
    CVDImpGui& w = window();
    clickImport();
    // close returns false while a run is under way, and the status bar says why.
    EXPECT_FALSE(w.close());
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(statusText(w), "Gridding in progress, please wait.");
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(statusText(w), kDone);
    EXPECT_TRUE(w.close());
    EXPECT_FALSE(w.isVisible());
}

TEST_F(ImportRunTest, CloseAsksBeforeRemovingTheProcessFolder)
{
    // No and Yes are both tried, each on a folder of its own, with the delete box off so that
    // Process survives the run.
    for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
        const QString grid = select(answer == QMessageBox::Yes ? "rawYes" : "rawNo",
                                    answer == QMessageBox::Yes ? "grids/Yes" : "grids/No");
        CVDImpGui& w = window();
        w.show();
        w.chkDelPGDP->setChecked(false);
        clickImport();
        ASSERT_TRUE(waitForEnd());
        ASSERT_TRUE(QDir(grid + "/Process").exists());

        QString title, text;
        // The answer is queued before close because the question is shown modally.
        answerNextMessageBox(answer, &title, &text);
        // On Yes the window closes once the folder is gone.
        EXPECT_EQ(w.close(), answer == QMessageBox::No);
        EXPECT_EQ(title, "Delete files");
        EXPECT_EQ(text, "Delete intermediate files (.pgdp)?");
        if (answer == QMessageBox::Yes) {
            EXPECT_EQ(statusText(w), kDeleting);
            EXPECT_TRUE(waitUntil([&w] { return !w.isVisible(); }));
        }
        EXPECT_EQ(QDir(grid + "/Process").exists(), answer == QMessageBox::No);
        EXPECT_FALSE(w.isVisible());
    }
}

TEST_F(ImportRunTest, CloseWithoutAProcessFolderOrGridFolderAsksNothing)
{
    CVDImpGui& w = window();
    bool asked = false;
    // Any modal dialog that opens is noted and closed, so that an unexpected question cannot block
    // the test.
    answerNextModal([&asked](QWidget* modal) {
        asked = true;
        modal->close();
    });
    // The grid folder exists but has no Process, and the second close has no grid folder at all;
    // neither close may ask.
    w.edtGridPath->setText(makeFolder("grids/Plain"));
    EXPECT_TRUE(w.close());
    w.show();
    w.edtGridPath->clear();
    EXPECT_TRUE(w.close());
    // The short wait lets a dialog that opens late still be caught before asked is checked.
    QTest::qWait(50);
    EXPECT_FALSE(asked);
}

// A run that failed says so however its "Process" folder fares; a folder
// that is missing or stays is named, and neither text hides the other.
TEST_F(ImportRunTest, TheEndOfARunNamesAProcessFolderThatStaysAndKeepsAFailureInView)
{
    enum class Folder
    {
        Missing,        // gone before the window hears of the end
        InUse,          // another import takes it as the window's engine lets it go
        CannotBeDeleted // holds a folder that the system will not remove
    };
    struct Case
    {
        const char* name;
        bool runFails;
        Folder folder;
    };
    const Case cases[] = {
        {"missing", false, Folder::Missing},
        {"in use", false, Folder::InUse},
        {"cannot be deleted", false, Folder::CannotBeDeleted},
        {"failed, missing", true, Folder::Missing},
        {"failed, in use", true, Folder::InUse},
        {"failed, cannot be deleted", true, Folder::CannotBeDeleted},
    };
    const QString incomplete = "ERROR: Gridding incomplete, see the log!";
    CVDImpGui& w = window();
    // A first run makes the worker, so that each case's action is in place
    // before its run starts.
    select("rawFirst", "grids/First");
    clickImport();
    ASSERT_TRUE(waitForEnd());
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++round;
        const QString grid =
            select(QString("raw%1").arg(round), QString("grids/Line%1").arg(round), c.runFails);
        const QString process = grid + "/Process";
        std::unique_ptr<TmpfsMount> held;
        if (c.folder == Folder::CannotBeDeleted) {
            // A tmpfs mounted inside Process makes that folder impossible to remove while mounted.
            // Without root the mount fails and the case is skipped.
            held = std::make_unique<TmpfsMount>(process + "/held", "size=16k");
            if (!held->mounted()) {
                std::cout << "skipped: a file system cannot be mounted here\n";
                continue;
            }
        }
        // The log accumulates across cases, so only the failures added by this run are counted.
        const int failuresBefore = logged(incomplete);
        std::unique_ptr<OtherImport> other;
        QMetaObject::Connection hook;
        if (c.folder == Folder::Missing)
            hook = atTheWorkersEnd([process] { QDir(process).removeRecursively(); });
        if (c.folder == Folder::InUse)
            hook = atTheWorkersEnd([grid, &other] { other = std::make_unique<OtherImport>(grid); });
        clickImport();
        ASSERT_TRUE(waitForEnd());
        // Disconnected so that the next case's run does not repeat this action.
        QObject::disconnect(hook);

        QString note;
        switch (c.folder) {
        case Folder::Missing:
            note = process + " does not exist";
            break;
        case Folder::InUse:
            ASSERT_TRUE(other && other->holdsTheLock());
            note = inUseText(process);
            break;
        case Folder::CannotBeDeleted:
            note = process + " could not be deleted: Device or resource busy";
            break;
        }
        EXPECT_EQ(statusText(w).toStdString(),
                  (c.runFails ? incomplete + " " + note : note).toStdString());
        EXPECT_EQ(logged(incomplete) - failuresBefore, c.runFails ? 1 : 0);
        // The log holds every note but that of a missing folder.
        EXPECT_EQ(logged(note), c.folder == Folder::Missing ? 0 : 1);
        EXPECT_EQ(QDir(process).exists(), c.folder != Folder::Missing);
        if (c.folder == Folder::InUse && !c.runFails) {
            // Process survives in use, still holding the run's intermediate files.
            EXPECT_FALSE(QDir(process).entryList({"Line*.pgdp"}, QDir::Files).isEmpty());
        }
        if (c.folder == Folder::CannotBeDeleted) {
            // Only the mount point remains; everything around it was removed.
            EXPECT_EQ(QDir(process)
                          .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                          .join(' ')
                          .toStdString(),
                      "held");
        }
        expectHandedBack();
    }
}

// The window closes once the note is read: a status bar alone would go with
// it before anyone could.
TEST_F(ImportRunTest, AtTheCloseAProcessFolderThatStaysIsNamedInADialog)
{
    struct Case
    {
        const char* name;
        bool inUse; // else it holds a folder that the system will not remove
    };
    for (const Case& c : {Case{"in use", true}, Case{"cannot be deleted", false}}) {
        SCOPED_TRACE(c.name);
        const QString grid = makeFolder(QString("grids/") + c.name);
        const QString process = grid + "/Process";
        // Three filler files. In the in-use case the lock file makes a fourth, which is why four
        // files are expected afterwards.
        fillFolder(process, 3);
        std::unique_ptr<OtherImport> other;
        std::unique_ptr<TmpfsMount> held;
        QString note;
        if (c.inUse) {
            other = std::make_unique<OtherImport>(grid);
            ASSERT_TRUE(other->holdsTheLock());
            note = inUseText(process);
        } else {
            held = std::make_unique<TmpfsMount>(process + "/held", "size=16k");
            if (!held->mounted()) {
                std::cout << "skipped: a file system cannot be mounted here\n";
                continue;
            }
            note = process + " could not be deleted: Device or resource busy";
        }
        CVDImpGui& w = window();
        w.show();
        w.edtGridPath->setText(grid);
        QString title, text;
        // When the delete question appears, an Ok answer is first queued for the note box that
        // follows, capturing its title and text, and then Yes is clicked.
        answerNextModal([&title, &text](QWidget* question) {
            answerNextMessageBox(QMessageBox::Ok, &title, &text);
            static_cast<QMessageBox*>(question)->button(QMessageBox::Yes)->click();
        });
        w.close();
        EXPECT_TRUE(waitUntil([&w] { return !w.isVisible(); }));
        EXPECT_EQ(title, "Delete files");
        EXPECT_EQ(text.toStdString(), note.toStdString());
        EXPECT_EQ(statusText(w).toStdString(), note.toStdString());
        EXPECT_EQ(logged(note), 1);
        if (c.inUse) {
            EXPECT_EQ(QDir(process).entryList(QDir::Files).size(), 4);
        } else {
            EXPECT_EQ(QDir(process)
                          .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                          .join(' ')
                          .toStdString(),
                      "held");
        }
    }
}

// The removal runs off the window's thread: the event loop goes on while the
// files go, and the end of the run follows once they are gone.
TEST_F(ImportRunTest, RemovingManyIntermediateFilesKeepsTheWindowAnswering)
{
    const int kFiles = 30000;
    for (const bool atTheClose : {false, true}) {
        SCOPED_TRACE(atTheClose ? "at the close" : "at the end of a run");
        CVDImpGui& w = window();
        w.show();
        const QString grid =
            select(atTheClose ? "rawClose" : "rawRun", atTheClose ? "grids/Close" : "grids/Run");
        // 30000 files make the removal long enough for a stall of the window's thread to show.
        fillFolder(grid + "/Process", kFiles);
        // Deleting at the end of the run is switched on only for the end-of-run case. At the close
        // it is off, so the run leaves the files for the close's question.
        w.chkDelPGDP->setChecked(!atTheClose);
        QStringList shown;
        QObject::connect(w.statusBar(), &QStatusBar::messageChanged,
                         [&shown](const QString& text) { shown << text; });

        std::unique_ptr<EventLoopWatch> watch;
        QElapsedTimer removal;
        if (atTheClose) {
            ASSERT_TRUE(waitForEnd());
            watch = std::make_unique<EventLoopWatch>();
            removal.start();
            answerNextMessageBox(QMessageBox::Yes);
            EXPECT_FALSE(w.close());
            EXPECT_EQ(statusText(w), kDeleting);
            // A second close while the files go is refused.
            EXPECT_FALSE(w.close());
            ASSERT_TRUE(waitUntil([&w] { return !w.isVisible(); }));
        } else {
            // The watch and the timer start when the completion message appears, so only the time
            // from there to the end is measured.
            QObject::connect(w.statusBar(), &QStatusBar::messageChanged,
                             [&watch, &removal](const QString& text) {
                                 if (text != "Completing gridding. Please wait.")
                                     return;
                                 watch = std::make_unique<EventLoopWatch>();
                                 removal.start();
                             });
            clickImport();
            ASSERT_TRUE(waitForEnd());
            ASSERT_NE(watch, nullptr) << shown.join(" | ").toStdString();
            EXPECT_EQ(statusText(w), kDone);
            const int deleting = shown.indexOf(kDeleting);
            EXPECT_GE(deleting, 0) << shown.join(" | ").toStdString();
            // The done text must come after the deleting text: the end of the run follows the
            // removal.
            EXPECT_GT(shown.lastIndexOf(kDone), deleting);
            expectHandedBack();
        }
        const qint64 took = removal.elapsed();
        EXPECT_FALSE(QDir(grid + "/Process").exists());
        // The longest stall must be under a quarter of the removal time. A removal of 800 ms
        // allows gaps under 200 ms.
        EXPECT_LT(watch->longestGapMs() * 4, took)
            << "longest gap " << watch->longestGapMs() << " ms of " << took << " ms";
        // Every receiver is disconnected, because the lambdas hold references to locals of this
        // round that go out of scope.
        QObject::disconnect(w.statusBar(), &QStatusBar::messageChanged, nullptr, nullptr);
    }
}

TEST_F(ImportRunTest, ADecimalCommaInTheCellSizeIsTheDecimalPoint)
{
    const QLocale before;
    for (const QLocale& locale :
         {QLocale::c(), QLocale(QLocale::German), QLocale(QLocale::NorwegianBokmal)}) {
        for (const char* typed : {"1,5", "1.5"}) {
            SCOPED_TRACE(locale.name().toStdString() + " " + typed);
            // The window is made again after the default locale changes, so that its spin box uses
            // the new locale.
            destroyWindow();
            QLocale::setDefault(locale);
            CVDImpGui& w = window();
            w.show();
            auto* editor = w.spinCellSize->findChild<QLineEdit*>();
            ASSERT_NE(editor, nullptr);
            editor->selectAll();
            QTest::keyClicks(editor, typed);
            QTest::keyClick(editor, Qt::Key_Return);
            // Whether a comma or a point is typed, each locale gives the value 1.5.
            EXPECT_DOUBLE_EQ(w.spinCellSize->value(), 1.5);
        }
    }
    QLocale::setDefault(before);

    // The engine is given the cell size that was typed.
    destroyWindow();
    QLocale::setDefault(QLocale::c());
    CVDImpGui& w = window();
    w.show();
    const QString grid = select();
    w.chkDelPGDP->setChecked(false);
    auto* editor = w.spinCellSize->findChild<QLineEdit*>();
    editor->selectAll();
    // Typed without Return; the value must reach the engine as it stands in the editor.
    QTest::keyClicks(editor, "1,5");
    clickImport();
    QLocale::setDefault(before);
    ASSERT_TRUE(waitForEnd());
    const QStringList intermediates =
        QDir(grid + "/Process").entryList({"Line1_*.pgdp"}, QDir::Files);
    ASSERT_FALSE(intermediates.isEmpty());
    const QByteArray header = readAll(grid + "/Process/" + intermediates.first()).left(16);
    ASSERT_EQ(header.size(), 16);
    // 1.5 m reaches the intermediate file's header as 150 centimetres.
    EXPECT_EQ(qFromLittleEndian<qint32>(header.constData() + 8), 150);
}

TEST_F(ImportRunTest, AnUnreadableDataFolderIsReportedAndTheWindowStaysUsable)
{
    // A data folder whose test of its default set-up fails with an error
    // other than absence, as for a folder that the user may not read.
    const QString root = makeFolder("programdata");
    // A link that points to itself: reading the data folder through it fails with "Too many levels
    // of symbolic links" rather than with absence.
    ASSERT_TRUE(QFile::link(root + "/loop", root + "/loop"));
    zendel::testsupport::setProgramData(root + "/loop");
    CVDImpGui& w = window();
    w.show();
    const QString grid = select();
    // A set-up copy of an earlier import: the import gets as far as the
    // projection object.
    QDir().mkpath(grid);
    // With a set-up file copied into the grid folder, the import gets past the projection check to
    // the point where the data folder is read.
    QFile::copy(QStringLiteral(ZENDEL_SOURCE_DIR "/data/Mercator.projsetup"),
                grid + "/orb_projv6.txt");
    clickImport();
    const QString text = "ERROR: The data folder cannot be read, can't continue!";
    EXPECT_EQ(statusText(w), text);
    const QStringList logged = m_log.lines().filter("ZENDELImpl: " + text + " (");
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged.first().contains("Too many levels of symbolic links"))
        << logged.first().toStdString();
    EXPECT_EQ(w.gridProc(), nullptr);
    expectHandedBack();

    // The window goes on answering: the next import is tried anew.
    select("raw2");
    // A new selection makes the import try again, and it fails the same way without leaving the
    // window stuck.
    clickImport();
    EXPECT_EQ(statusText(w), text);
    expectHandedBack();
}

} // namespace
