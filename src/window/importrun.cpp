// The start of an import run: the engine set up from the form and the run
// handed to the worker.
#include "georef/cprojection.h"
#include "georef/projdatabaserefusal.h"
#include "georef/projsetupfiles.h"
#include "meshwright/meshwright.h"
#include "platform/applog.h"
#include "platform/programdata.h"
#include "window/cvdimpgui.h"
#include "window/importvalues.h"

#include <QDebug>
#include <QFileInfo>
#include <QGuiApplication>
#include <filesystem>

using namespace zendel::window;

namespace {

// A failure text with its details: the first for the status bar, the whole
// for the log and the debug output.
QString withDetails(const QString& text, const QString& details)
{
    return QString("%1 (%2)").arg(text, details);
}

} // namespace

void CVDImpGui::onImport()
{
    if (m_pLstFiles->isEmpty()) {
        statusBar()->showMessage("Warning: No files found, please browse and make selection", 0);
        return;
    }
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    setSelectionControlsEnabled(false);
    if (!runGuarded([this] { setUpAndStartRun(); }) && !m_bRunUnderWay)
        enableControls();
}

void CVDImpGui::setUpAndStartRun()
{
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

    QString reason;
    if (prepareGridFolder(gridFolder, reason) != GridFolderState::Usable) {
        const QString text = "ERROR: The grid folder cannot be created or written, can't continue!";
        failImport(text, withDetails(text, gridFolder + ": " + reason));
        return;
    }
    const QString setupCopy = QString::fromStdString(copyProjSetupToOutput(
        comboBoxProjections->currentText().toStdString(), gridFolder.toStdString()));

    const int cellCount = cellCountFromText(comboCells->currentText());
    const double cellSize = spinCellSize->value();
    if (cellSize <= 0.0) {
        failImport("ERROR: Cell size is illegal, can't continue!",
                   "CSurveyProc_L2::makeGrids - ERROR : Cell size is illegal, can't continue!",
                   "CSurveyProc_L2::makeGrids- ERROR : Cell size is illegal, can't continue!");
        return;
    }
    const double referenceDepth = spinRefDep->text().toDouble();
    const QString surveyName = surveyNameFromGridFolder(gridFolder);

    m_pMeshwright->setSkipDepths(0);
    const QString parameters = gridParameterMessage(cellSize, cellCount, referenceDepth);
    qDebug() << parameters;
    LOG4CPLUS_INFO(m_logger, zendel::platform::toLogText(parameters));

    // The projection object reads the data folder's default set-up when it
    // is first made; a data folder that cannot be read raises.
    CProjection* projection = nullptr;
    try {
        projection = CProjection::getInstance();
    } catch (const std::filesystem::filesystem_error& error) {
        const QString text = "ERROR: The data folder cannot be read, can't continue!";
        failImport(text, withDetails(text, QString::fromLocal8Bit(error.what())));
        return;
    }
    // Without a set-up of its own the engine would grid with whatever
    // projection was loaded before.
    const bool setupCopied = QFileInfo(setupCopy).isFile();
    if (!setupCopied || projection->loadProjSetup(setupCopy.toStdString()) != 0) {
        // PROJ refusing its database is said as such: another set-up
        // would not help.
        const QString refusal = setupCopied
                                    ? QString::fromStdString(zendel::georef::projDatabaseRefusal(
                                          zendel::platform::projSearchFolder()))
                                    : QString();
        if (!refusal.isEmpty()) {
            failImport("ERROR: " + refusal, "ERROR: " + refusal);
            return;
        }
        failImport("ERROR: No projection set-up in the grid folder, can't continue!",
                   "ERROR: No projection set-up in the grid folder, can't continue!");
        return;
    }
    m_pMeshwright->setProjection(projection);

    if (!m_pMeshwright->setGridParameters(cellSizeInCentimetres(cellSize), cellCount, true,
                                          surveyName, 0, gridFolder, geTideFileLineEdit->text(),
                                          geGeoidFileLineEdit->text(),
                                          cmbGeoidType->currentIndex())) {
        // The engine says why it refused, where it can.
        const QString why = m_pMeshwright->runFailures().join("; ");
        const QString logText =
            "CSurveyProc_L2::makeGrids - ERROR : Failed at setGridParameters, can't continue";
        if (why.isEmpty())
            failImport("ERROR: Failed at setGridParameters, can't continue.", logText);
        else
            failImport("ERROR: Failed at setGridParameters, can't continue: " + why,
                       logText + ": " + why);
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

void CVDImpGui::failImport(const QString& statusText, const QString& logText,
                           const QString& debugText)
{
    qDebug().noquote() << (debugText.isNull() ? logText : debugText);
    LOG4CPLUS_INFO(m_logger, zendel::platform::toLogText(logText));
    statusBar()->showMessage(statusText, 0);
    enableControls();
}
