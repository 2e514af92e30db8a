// The end of an import run: the "Process" folder removed on request and the
// window handed back, and the close with its question.
#include "meshwright/meshwright.h"
#include "platform/applog.h"
#include "window/cvdimpgui.h"
#include "window/processfolderremoval.h"

#include <QCloseEvent>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>

using namespace zendel::window;

namespace {

const QString kDeletingText = QStringLiteral("Deleting intermediate files...");

QString processFolderOf(const QString& gridFolder)
{
    return gridFolder + "/Process";
}

} // namespace

void CVDImpGui::onFinished()
{
    const bool done = runGuarded([this] {
        if (!chkDelPGDP->isChecked()) {
            handBackRun();
            return;
        }
        const QString process = processFolderOf(m_qstrRunGridFolder);
        if (!QDir(process).exists()) {
            m_bRunUnderWay = false;
            statusBar()->showMessage(process + " does not exist", 5000);
            enableControls();
            return;
        }
        // The rest of the end of the run follows once the folder is gone.
        if (startRemoval(process, AfterRemoval::HandBackRun))
            return;
        m_bRunUnderWay = false;
        enableControls();
    });
    if (!done && m_bRunUnderWay && !removalUnderWay()) {
        m_bRunUnderWay = false;
        enableControls();
    }
}

void CVDImpGui::handBackRun()
{
    m_bRunUnderWay = false;
    enableControls();

    const QStringList failures =
        m_pMeshwright != nullptr ? m_pMeshwright->runFailures() : QStringList();
    if (failures.isEmpty()) {
        statusBar()->showMessage("Gridding done!", 0);
        return;
    }
    // The engine has logged each failure itself; the window hides the
    // console, so the log is where the user reads them.
    const QString text = QStringLiteral("ERROR: Gridding incomplete, see the log!");
    qDebug().noquote() << text;
    LOG4CPLUS_INFO(m_logger, zendel::platform::toLogText(text));
    statusBar()->showMessage(text, 0);
}

void CVDImpGui::enableControls()
{
    if (m_pLstFiles != nullptr)
        m_pLstFiles->clear();
    QGuiApplication::restoreOverrideCursor();
    setSelectionControlsEnabled(true);
}

void CVDImpGui::setSelectionControlsEnabled(bool enabled)
{
    btnDirSel->setEnabled(enabled);
    btnImport->setEnabled(enabled);
    radioButtonFolder->setEnabled(enabled);
    radioButtonFiles->setEnabled(enabled);
}

bool CVDImpGui::removalUnderWay() const
{
    return m_pRemoval && m_pRemoval->running();
}

bool CVDImpGui::startRemoval(const QString& processFolder, AfterRemoval then)
{
    if (!m_pRemoval) {
        m_pRemoval = std::make_unique<ProcessFolderRemoval>();
        connect(m_pRemoval.get(), &ProcessFolderRemoval::finished, this,
                [this] { runGuarded([this] { removalEnded(); }); });
    }
    if (m_pRemoval->start(processFolder) == ProcessFolderRemoval::Start::InUse) {
        const QString text = processFolder + " is in use by another import and was not deleted";
        qDebug().noquote() << text;
        LOG4CPLUS_INFO(m_logger, zendel::platform::toLogText(text));
        statusBar()->showMessage(text, 0);
        return false;
    }
    m_afterRemoval = then;
    statusBar()->showMessage(kDeletingText, 0);
    return true;
}

void CVDImpGui::removalEnded()
{
    if (m_afterRemoval == AfterRemoval::HandBackRun) {
        handBackRun();
        return;
    }
    setSelectionControlsEnabled(true);
    m_bCloseAsked = true;
    close();
}

void CVDImpGui::closeEvent(QCloseEvent* event)
{
    if (removalUnderWay()) {
        event->ignore();
        statusBar()->showMessage(kDeletingText, 0);
        return;
    }
    // The worker uses the engine, the file list and the grid folder until
    // the run ends: nothing may go before then.
    if (m_bRunUnderWay) {
        event->ignore();
        statusBar()->showMessage("Gridding in progress, please wait.", 5000);
        return;
    }
    event->accept();
    // The close that follows a removal asked for at the close asks nothing.
    if (m_bCloseAsked) {
        m_bCloseAsked = false;
        return;
    }
    if (!runGuarded([this, event] { askToRemoveProcessFolder(event); }))
        event->accept();
}

void CVDImpGui::askToRemoveProcessFolder(QCloseEvent* event)
{
    // An empty grid folder would name a "Process" folder at the root.
    if (m_qstrGridFolder.isEmpty())
        return;
    const QString process = processFolderOf(m_qstrGridFolder);
    if (!QFile::exists(process))
        return;
    const QMessageBox::StandardButton answer =
        QMessageBox::question(this, "Delete files", "Delete intermediate files (.pgdp)?",
                              QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes || !QFileInfo(process).isDir())
        return;
    // The window stays, answering, until the folder is gone; then it closes.
    if (startRemoval(process, AfterRemoval::Close)) {
        event->ignore();
        setSelectionControlsEnabled(false);
    }
}
