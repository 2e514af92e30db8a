#pragma once

#include <QString>
#include <QStringList>

// What the window derives from its fields, without any widget.
namespace zendel::window {

// "<root>orbdata/grids/<last element of the raw folder>"; the last element is
// empty when the folder ends in "/".
QString gridFolderProposal(const QString& rawFolder);

// The raw files of a folder (".zendel" and ".all", any letter case, files
// only), oldest first, as absolute paths.
QStringList rawFilesOfFolder(const QString& rawFolder);

// "Ready to import N file(s) from FOLDER".
QString readyToImportText(int fileCount, const QString& rawFolder);

// The number before the "x" of a cell-count item such as "512x512".
int cellCountFromText(const QString& itemText);

// The cell size in whole centimetres, rounded to the nearest: the box shows
// two decimals, and 0.29 m is just below 29 cm as a double.
int cellSizeInCentimetres(double metres);

// The part of the grid folder after its last "/".
QString surveyNameFromGridFolder(const QString& gridFolder);

// The engine parameters as the window reports them.
QString gridParameterMessage(double cellSizeMetres, int cellCount, double referenceDepth);

} // namespace zendel::window
