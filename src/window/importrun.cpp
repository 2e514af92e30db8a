// An import run: the engine set up from the form, the run handed to the
// worker, the window handed back at its end, and the close with its question.
#include "georef/cprojection.h"
#include "georef/projsetupfiles.h"
#include "meshwright/meshwright.h"
#include "platform/applog.h"
#include "window/cvdimpgui.h"
#include "window/importvalues.h"

#include <QCloseEvent>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>

using namespace zendel::window;

namespace {

QString processFolderOf(const QString& gridFolder)
{
    return gridFolder + "/Process";
}

} // namespace

void CVDImpGui::onImport()
{
    if (m_pLstFiles->isEmpty()) {
        statusBar()->showMessage("Warning: No files found, please browse and make selection", 0);
        return;
    }
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    btnDirSel->setEnabled(false);
    btnImport->setEnabled(false);
    radioButtonFolder->setEnabled(false);
    radioButtonFiles->setEnabled(false);

    const QString gridFolder = edtGridPath->text();
    // An empty folder would put the set-up copy and the grids at the root.
    if (gridFolder.isEmpty()) {
        failImport("ERROR: No grid folder set, can't continue!",
                   "ERROR: No grid folder set, can't continue!");
        return;
    }

    // The engine of the run before has finished: Import is disabled during a run.
    delete m_pMeshwright;
    m_pMeshwright = new Meshwright(1);

    const QString setupCopy = QString::fromStdString(copyProjSetupToOutput(
        comboBoxProjections->currentText().toStdString(), gridFolder.toStdString()));

    const int cellCount = cellCountFromText(comboCells->currentText());
    const double cellSize = spinCellSize->value();
    if (cellSize <= 0.0) {
        qDebug() << "CSurveyProc_L2::makeGrids- ERROR : Cell size is illegal, can't continue!";
        failImport("ERROR: Cell size is illegal, can't continue!",
                   "CSurveyProc_L2::makeGrids - ERROR : Cell size is illegal, can't continue!");
        return;
    }
    const double referenceDepth = spinRefDep->text().toDouble();
    const QString surveyName = surveyNameFromGridFolder(gridFolder);

    m_pMeshwright->setSkipDepths(0);
    const QString parameters = gridParameterMessage(cellSize, cellCount, referenceDepth);
    qDebug() << parameters;
    LOG4CPLUS_INFO(m_logger, zendel::platform::toLogText(parameters));

    // Without a set-up of its own the engine would grid with whatever
    // projection was loaded before.
    CProjection* projection = CProjection::getInstance();
    if (!QFileInfo(setupCopy).isFile() || projection->loadProjSetup(setupCopy.toStdString()) != 0) {
        failImport("ERROR: No projection set-up in the grid folder, can't continue!",
                   "ERROR: No projection set-up in the grid folder, can't continue!");
        return;
    }
    m_pMeshwright->setProjection(projection);

    if (!m_pMeshwright->setGridParameters(cellSizeInCentimetres(cellSize), cellCount, true,
                                          surveyName, 0, gridFolder, geTideFileLineEdit->text(),
                                          geGeoidFileLineEdit->text(),
                                          cmbGeoidType->currentIndex())) {
        const QString text =
            "CSurveyProc_L2::makeGrids - ERROR : Failed at setGridParameters, can't continue";
        qDebug().noquote() << text;
        failImport("ERROR: Failed at setGridParameters, can't continue.", text);
        return;
    }

    m_qstrRunGridFolder = gridFolder;
    if (!zendel::gridrun::startGridRun(*this)) {
        // The engine goes with the run, and with it its hold on the folder.
        delete m_pMeshwright;
        m_pMeshwright = nullptr;
        failImport("ERROR: The gridding thread cannot be started, can't continue!",
                   "ERROR: The gridding thread cannot be started, can't continue!");
        return;
    }
    m_bRunUnderWay = true;
}

void CVDImpGui::failImport(const QString& statusText, const QString& logText)
{
    LOG4CPLUS_INFO(m_logger, zendel::platform::toLogText(logText));
    statusBar()->showMessage(statusText, 0);
    enableControls();
}

void CVDImpGui::onFinished()
{
    m_bRunUnderWay = false;
    if (chkDelPGDP->isChecked()) {
        const QString process = processFolderOf(m_qstrRunGridFolder);
        QDir processDir(process);
        if (!processDir.exists()) {
            statusBar()->showMessage(process + " does not exist", 5000);
            enableControls();
            return;
        }
        processDir.removeRecursively();
    }
    enableControls();

    const QStringList failures =
        m_pMeshwright != nullptr ? m_pMeshwright->runFailures() : QStringList();
    if (failures.isEmpty()) {
        statusBar()->showMessage("Gridding done!", 0);
        return;
    }
    // The window hides the console: what went wrong must reach the log.
    for (const QString& failure : failures)
        LOG4CPLUS_INFO(m_logger, zendel::platform::toLogText(failure));
    LOG4CPLUS_INFO(m_logger, zendel::platform::toLogText(
                                 QStringLiteral("ERROR: Gridding incomplete, see the log!")));
    statusBar()->showMessage("ERROR: Gridding incomplete, see the log!", 0);
}

void CVDImpGui::enableControls()
{
    if (m_pLstFiles != nullptr)
        m_pLstFiles->clear();
    QGuiApplication::restoreOverrideCursor();
    btnDirSel->setEnabled(true);
    btnImport->setEnabled(true);
    radioButtonFolder->setEnabled(true);
    radioButtonFiles->setEnabled(true);
}

void CVDImpGui::closeEvent(QCloseEvent* event)
{
    // The worker uses the engine, the file list and the grid folder until
    // the run ends: nothing may go before then.
    if (m_bRunUnderWay) {
        event->ignore();
        statusBar()->showMessage("Gridding in progress, please wait.", 5000);
        return;
    }
    event->accept();
    // An empty grid folder would name a "Process" folder at the root.
    if (m_qstrGridFolder.isEmpty())
        return;
    const QString process = processFolderOf(m_qstrGridFolder);
    if (!QFile::exists(process))
        return;
    const QMessageBox::StandardButton answer =
        QMessageBox::question(this, "Delete files", "Delete intermediate files (.pgdp)?",
                              QMessageBox::Yes | QMessageBox::No);
    if (answer == QMessageBox::Yes && QFileInfo(process).isDir())
        QDir(process).removeRecursively();
}
