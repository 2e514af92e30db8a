// Import runs from the window: the engine set up from the form, the run on the
// worker's thread, the end of the run and the close with its question.
#include "gridrun/cgridproc.h"
#include "support/modaldialog.h"
#include "support/rawdata.h"
#include "windowfixture.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QtEndian>

using zendel::testsupport::answerNextMessageBox;
using zendel::testsupport::answerNextModal;
using zendel::testsupport::chooseInNextFileDialog;
using zendel::testsupport::readAll;

namespace {

const QString kDone = QStringLiteral("Gridding done!");

class ImportRunTest : public WindowTest
{
protected:
    ImportRunTest() { window().show(); }

    // Two raw files in a folder of their own, chosen in folder mode; the grid
    // folder is set to one inside the test's working folder.
    QString select(const QString& rawName = "raw", const QString& gridName = "grids/Line1")
    {
        const QString raw = makeFolder(rawName);
        writeRawFile(raw + "/one.zendel", 58.90, 5.20, 10);
        writeRawFile(raw + "/two.zendel", 58.90, 5.21, 5);
        chooseInNextFileDialog({raw});
        QTest::mouseClick(window().btnDirSel, Qt::LeftButton);
        const QString grid = workFolder() + "/" + gridName;
        window().edtGridPath->setText(grid);
        return grid;
    }

    void clickImport() { QTest::mouseClick(window().btnImport, Qt::LeftButton); }

    bool waitForEnd()
    {
        return waitUntil([this] { return !window().runUnderWay(); });
    }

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
        QStringList grids = QDir(folder).entryList({survey + "_*"}, QDir::Files);
        grids.removeAll(survey + "_track.csv");
        return grids;
    }
};

TEST_F(ImportRunTest, WithoutASelectionOnlyWarns)
{
    CVDImpGui& w = window();
    clickImport();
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
    w.comboCells->setCurrentIndex(1);
    w.spinCellSize->setValue(0.29);
    clickImport();
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(statusText(w), kDone);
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
    w.edtGridPath->setText(other);
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(statusText(w), kDone);
    EXPECT_FALSE(QDir(grid + "/Process").exists());
    EXPECT_TRUE(QDir(other + "/Process").exists());
}

TEST_F(ImportRunTest, MissingProcessFolderAtTheEndIsReported)
{
    select();
    CVDImpGui& w = window();
    clickImport();
    ASSERT_TRUE(waitForEnd());

    const QString grid = select("raw2", "grids/Line2");
    // The worker's thread removes the folder as the run ends, before the
    // window hears of it: the window's own connection is made again after
    // this one, so that it comes second.
    CGridProc* worker = w.gridProc();
    QObject::disconnect(worker, &CGridProc::sigFinish, &w, &CVDImpGui::onFinished);
    QObject::connect(
        worker, &CGridProc::sigFinish, worker,
        [grid] { QDir(grid + "/Process").removeRecursively(); }, Qt::DirectConnection);
    QObject::connect(worker, &CGridProc::sigFinish, &w, &CVDImpGui::onFinished);
    clickImport();
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(statusText(w), grid + "/Process does not exist");
    expectHandedBack();
}

TEST_F(ImportRunTest, EmptyGridFolderStopsBeforeAnythingIsMade)
{
    select();
    CVDImpGui& w = window();
    w.edtGridPath->clear();
    clickImport();
    EXPECT_EQ(statusText(w), "ERROR: No grid folder set, can't continue!");
    EXPECT_TRUE(m_log.lines().contains("ZENDELImpl: ERROR: No grid folder set, can't continue!"));
    EXPECT_EQ(w.engine(), nullptr);
    EXPECT_EQ(w.gridProc(), nullptr);
    expectHandedBack();
}

TEST_F(ImportRunTest, NoProjectionSetUpStopsBeforeTheWorkerStarts)
{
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
    EXPECT_EQ(w.gridProc(), nullptr);
    EXPECT_TRUE(QDir(grid).exists());
    EXPECT_FALSE(QDir(grid + "/Process").exists());
    expectHandedBack();
}

TEST_F(ImportRunTest, ASetUpThatDoesNotLoadStopsBeforeTheWorkerStarts)
{
    const QString grid = select();
    QDir().mkpath(grid);
    zendel::testsupport::writeFile((grid + "/orb_projv6.txt").toStdString(),
                                   "<ORB_Projection>\r\nEPSG:4326\r\n+proj=nonsense\r\n");
    CVDImpGui& w = window();
    clickImport();
    EXPECT_EQ(statusText(w), "ERROR: No projection set-up in the grid folder, can't continue!");
    EXPECT_EQ(w.gridProc(), nullptr);
    expectHandedBack();
}

TEST_F(ImportRunTest, RefusedGridParametersStopTheImport)
{
    const QString grid = select();
    CVDImpGui& w = window();
    w.geTideFileLineEdit->setText(workFolder() + "/no-such.tide");
    clickImport();
    EXPECT_EQ(statusText(w), "ERROR: Failed at setGridParameters, can't continue.");
    EXPECT_TRUE(m_log.lines().contains(
        "ZENDELImpl: CSurveyProc_L2::makeGrids - ERROR : Failed at setGridParameters, can't "
        "continue"));
    EXPECT_TRUE(debugOutput().contains(
        "CSurveyProc_L2::makeGrids - ERROR : Failed at setGridParameters, can't continue"));
    EXPECT_EQ(w.gridProc(), nullptr);
    EXPECT_NE(w.engine(), nullptr);
    EXPECT_TRUE(QFile::exists(grid + "/orb_projv6.txt"));
    expectHandedBack();
}

TEST_F(ImportRunTest, IllegalCellSizeStopsTheImport)
{
    const QString grid = select();
    CVDImpGui& w = window();
    w.spinCellSize->setMinimum(0.0); // the form's range would not let a user do this
    w.spinCellSize->setValue(0.0);
    clickImport();
    EXPECT_EQ(statusText(w), "ERROR: Cell size is illegal, can't continue!");
    EXPECT_TRUE(m_log.lines().contains(
        "ZENDELImpl: CSurveyProc_L2::makeGrids - ERROR : Cell size is illegal, can't continue!"));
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
    EXPECT_EQ(statusText(w), "ERROR: Gridding incomplete, see the log!");
    EXPECT_FALSE(m_log.lines().filter("cut.zendel").isEmpty());
    EXPECT_TRUE(m_log.lines().contains("ZENDELImpl: ERROR: Gridding incomplete, see the log!"));
    EXPECT_FALSE(QDir(workFolder() + "/grids/Broken/Process").exists());
    expectHandedBack();
}

TEST_F(ImportRunTest, CloseIsRefusedWhileARunIsUnderWay)
{
    const QString grid = select();
    CVDImpGui& w = window();
    clickImport();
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
        answerNextMessageBox(answer, &title, &text);
        EXPECT_TRUE(w.close());
        EXPECT_EQ(title, "Delete files");
        EXPECT_EQ(text, "Delete intermediate files (.pgdp)?");
        EXPECT_EQ(QDir(grid + "/Process").exists(), answer == QMessageBox::No);
        EXPECT_FALSE(w.isVisible());
    }
}

TEST_F(ImportRunTest, CloseWithoutAProcessFolderOrGridFolderAsksNothing)
{
    CVDImpGui& w = window();
    bool asked = false;
    answerNextModal([&asked](QWidget* modal) {
        asked = true;
        modal->close();
    });
    w.edtGridPath->setText(makeFolder("grids/Plain"));
    EXPECT_TRUE(w.close());
    w.show();
    w.edtGridPath->clear();
    EXPECT_TRUE(w.close());
    QTest::qWait(50);
    EXPECT_FALSE(asked);
}

} // namespace
