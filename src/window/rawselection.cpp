// Choosing the raw data of an import: a folder or single files, the grid
// folder proposal, the stored raw folder and the survey's UTM zone.
#include "platform/applog.h"
#include "window/cvdimpgui.h"
#include "window/importvalues.h"
#include "window/windowsettings.h"

#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

using zendel::window::readRawPath;
using zendel::window::writeRawPath;

void CVDImpGui::onBrowse()
{
    // When neither radio button is checked, browsing does nothing; any exception from the dialogs
    // or the file reads is reported by runGuarded.
    runGuarded([this] {
        if (radioButtonFolder->isChecked())
            browseFolder();
        else if (radioButtonFiles->isChecked())
            browseFiles();
    });
}

void CVDImpGui::browseFolder()
{
    QDir start(readRawPath());
    // The dialog opens in the parent of the stored raw folder; when that folder no longer exists,
    // its path is used unchanged.
    if (start.exists())
        start.cdUp();
    const QString folder = QFileDialog::getExistingDirectory(
        this, "Select Rawdata Directory", start.path(),
        QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    if (folder.isEmpty()) {
        statusBar()->showMessage("No directory selected.", 10000);
        return;
    }

    lineEdit->setText(folder);
    proposeGridFolder(folder);

    // The old selection is cleared before the folder is read, so a folder with no raw files leaves
    // the list empty and Import refuses to run.
    m_pLstFiles->clear();
    const QStringList files = zendel::window::rawFilesOfFolder(folder);
    if (files.isEmpty()) {
        statusBar()->showMessage("No files found.", 10000);
        return;
    }
    m_pLstFiles->append(files);

    reportReadyToImport(folder, 0);
    // The raw folder is stored only once files were found in it, so the next folder browse opens
    // in its parent.
    writeRawPath(folder);
    detectUtmZone();
}

void CVDImpGui::browseFiles()
{
    QDir start(readRawPath());
    if (!start.exists()) {
        statusBar()->showMessage("No previous legal directory available. Select directory.", 10000);
        start.setPath(QDir::rootPath());
    }
    m_pLstFiles->clear();
    const QStringList files = QFileDialog::getOpenFileNames(
        this, "Select files to grid", start.path(), "Zendel files (*.zendel)");
    if (files.isEmpty()) {
        statusBar()->showMessage("No files found or selected.", 10000);
        return;
    }
    m_pLstFiles->append(files);

    // The raw folder is taken from the first chosen file, since all the files come from the one
    // folder of the dialog.
    const QString folder = QFileInfo(files.first()).absolutePath();
    lineEdit->setText(folder);
    proposeGridFolder(folder);
    reportReadyToImport(folder, 10000);
    writeRawPath(folder);
    detectUtmZone();
}

void CVDImpGui::proposeGridFolder(const QString& rawFolder)
{
    m_qstrGridFolder = zendel::window::gridFolderProposal(rawFolder);
    edtGridPath->setText(m_qstrGridFolder);
}

void CVDImpGui::reportReadyToImport(const QString& rawFolder, int timeoutMs)
{
    const QString text = zendel::window::readyToImportText(m_pLstFiles->size(), rawFolder);
    LOG4CPLUS_INFO(m_logger, zendel::platform::toLogText(text));
    qDebug() << text;
    statusBar()->showMessage(text, timeoutMs);
}

void CVDImpGui::detectUtmZone()
{
    if (m_pLstFiles->isEmpty())
        return;
    // Both coordinates start at -1; if either is still -1 after a successful read, it counts as no
    // position, and the zone and hemisphere stay unchanged.
    double latitude = -1.0;
    double longitude = -1.0;
    if (!readPosFromFile(m_pLstFiles->first(), latitude, longitude))
        return;
    if (latitude == -1.0 || longitude == -1.0)
        return;

    int zone = 0;
    bool south = false;
    utmZoneFromPosition(latitude, longitude, zone, south);
    (south ? radioButtonS : radioButtonN)->setChecked(true);
    // Setting the slider emits valueChanged, which updates the UTM label through utmGridChanged.
    horizontalSlider->setValue(zone);
    LOG4CPLUS_INFO(g_appLogger, zendel::platform::toLogText(detectedZoneText(zone, south)));
}

void CVDImpGui::onFolderSel()
{
    changeMode("Please browse to select a folder.");
}

void CVDImpGui::onFilesSel()
{
    changeMode("Please browse to select files.");
}

void CVDImpGui::changeMode(const QString& prompt)
{
    statusBar()->showMessage(prompt, 0);
    // Switching mode drops the selection and both folder fields, so an import cannot run on files
    // that were chosen in the other mode.
    m_pLstFiles->clear();
    lineEdit->clear();
    edtGridPath->clear();
    m_qstrGridFolder = QString();
}
