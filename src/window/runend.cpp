// The end of an import run: the "Process" folder removed on request, the
// window handed back with what became of the run and of the folder, and the
// close with its question.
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
const QString kIncompleteText = QStringLiteral("ERROR: Gridding incomplete, see the log!");
constexpr int kMissingFolderTimeoutMs = 5000;

QString processFolderOf(const QString& gridFolder)
{
    return gridFolder + "/Process";
}

QString inUseText(const QString& processFolder)
{
    return processFolder + " is in use by another import and was not deleted";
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
            handBackRun(process + " does not exist", kMissingFolderTimeoutMs);
            return;
        }
        // The rest of the end of the run follows once the folder is gone.
        if (startRemoval(process, AfterRemoval::HandBackRun))
            return;
        const QString note = inUseText(process);
        report(note);
        handBackRun(note);
    });
    if (!done && m_bRunUnderWay && !removalUnderWay()) {
        m_bRunUnderWay = false;
        enableControls();
    }
}

void CVDImpGui::handBackRun(const QString& folderNote, int noteTimeoutMs)
{
    m_bRunUnderWay = false;
    enableControls();

    const bool failed = m_pMeshwright != nullptr && !m_pMeshwright->runFailures().isEmpty();
    if (!failed) {
        if (folderNote.isEmpty())
            statusBar()->showMessage("Gridding done!", 0);
        else
            statusBar()->showMessage(folderNote, noteTimeoutMs);
        return;
    }
    // The engine has logged each failure itself; the window hides the
    // console, so the log is where the user reads them. A note on the folder
    // follows the failure and stays with it, so that neither hides the other.
    report(kIncompleteText);
    statusBar()->showMessage(
        folderNote.isEmpty() ? kIncompleteText : kIncompleteText + " " + folderNote, 0);
}

void CVDImpGui::report(const QString& text)
{
    qDebug().noquote() << text;
    LOG4CPLUS_INFO(m_logger, zendel::platform::toLogText(text));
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
                [this](const QString& failure) {
                    runGuarded([this, &failure] { removalEnded(failure); });
                });
    }
    if (m_pRemoval->start(processFolder) == ProcessFolderRemoval::Start::InUse)
        return false;
    m_afterRemoval = then;
    statusBar()->showMessage(kDeletingText, 0);
    return true;
}

void CVDImpGui::removalEnded(const QString& failure)
{
    QString note;
    if (!failure.isEmpty()) {
        note = m_pRemoval->folder() + " could not be deleted: " + failure;
        report(note);
    }
    if (m_afterRemoval == AfterRemoval::HandBackRun) {
        handBackRun(note);
        return;
    }
    setSelectionControlsEnabled(true);
    if (!note.isEmpty())
        showCloseNote(note);
    m_bCloseAsked = true;
    close();
}

void CVDImpGui::showCloseNote(const QString& note)
{
    // The window closes next: the status bar alone would be gone before
    // anyone could read it.
    statusBar()->showMessage(note, 0);
    QMessageBox::warning(this, "Delete files", note);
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
        return;
    }
    const QString note = inUseText(process);
    report(note);
    showCloseNote(note);
}
