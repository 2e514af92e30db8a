/*
 * Text and number helpers that turn the window's selections and fields into grid-folder proposals,
 * raw file lists, status texts and engine parameters, without touching a widget.
 */
#include "window/importvalues.h"

#include <QDir>
#include <QFileInfo>
#include <cmath>

namespace zendel::window {

QString gridFolderProposal(const QString& rawFolder)
{
    // For "/data/raw/s1" the last part is "s1", so with a root path of "/" the proposal is
    // "/orbdata/grids/s1".
    const QString last = rawFolder.split('/', Qt::KeepEmptyParts, Qt::CaseSensitive).last();
    return QString("%1orbdata/grids/%2").arg(QDir::rootPath(), last);
}

QStringList rawFilesOfFolder(const QString& rawFolder)
{
    const QStringList filters = QString("*.zendel;*.all").split(';', Qt::KeepEmptyParts);
    const QFileInfoList entries = QDir(rawFolder).entryInfoList(
        filters, QDir::Files | QDir::NoDotAndDotDot, QDir::Time | QDir::Reversed);
    QStringList files;
    for (const QFileInfo& entry : entries)
        files.append(entry.absoluteFilePath());
    return files;
}

QString readyToImportText(int fileCount, const QString& rawFolder)
{
    return QString("Ready to import %1 %2 from %3")
        .arg(fileCount)
        .arg(fileCount > 1 ? "files" : "file")
        .arg(rawFolder);
}

int cellCountFromText(const QString& itemText)
{
    // For "512x512" this gives 512; text that does not start with a number gives 0.
    return itemText.split('x').first().toInt(nullptr, 10);
}

int cellSizeInCentimetres(double metres)
{
    return static_cast<int>(std::lround(metres * 100.0));
}

QString surveyNameFromGridFolder(const QString& gridFolder)
{
    return gridFolder.section('/', -1);
}

QString gridParameterMessage(double cellSizeMetres, int cellCount, double referenceDepth)
{
    return QString("CSurveyProc_L2::makeGrids : Setting the following ge params : CellSize = %1, "
                   "NoCells = %2, RefDepth = %3")
        .arg(cellSizeMetres)
        .arg(cellCount)
        .arg(referenceDepth);
}

} // namespace zendel::window
