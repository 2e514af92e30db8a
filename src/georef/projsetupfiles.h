#pragma once

#include <QString>
#include <string>
#include <vector>

// The machine data folder, "<ProgramData>/Valdren/zorb/", ending in a separator.
QString dataFolderPath();

// The set-up folder, "<data folder>/proj4/".
QString setupFolderPath();

// The set-up copy of a grid folder, "<grid folder>/orb_projv6.txt".
QString gridSetupPath(const QString& gridFolder);

// Appends the base name of every set-up the window may offer, in directory order.
void listProjSetups(std::vector<std::string>& names);

// Writes a set-up of the system's own: the header, the source "EPSG:4326" and
// the target definition, every line ending in CR LF. False when it cannot.
bool writeProjSetup(const QString& path, const QString& targetDefinition);

// The path of the set-up of one UTM zone and hemisphere, written when missing;
// empty when the zone is 0 or less.
std::string makeUtmProjSetup(int zone, bool south);

// Whether a grid folder can take the set-up copy, the grids and the engine's
// files.
enum class GridFolderState
{
    Usable,
    CannotBeCreated,
    CannotBeWritten
};

// Makes the grid folder with its parents when missing and checks that a file
// can be made in it; when it cannot be used, reason holds the system's words.
GridFolderState prepareGridFolder(const QString& gridFolder, QString& reason);

// Copies a set-up file into the grid folder as "orb_projv6.txt", creating the
// folder with its parents when missing and never replacing a copy that is
// there; returns the copy's path.
QString copySetupToGridFolder(const QString& setupFile, const QString& gridFolder);

// Copies the named set-up into the grid folder as "orb_projv6.txt" (never
// replacing one that is there) and returns the copy's path.
std::string copyProjSetupToOutput(std::string name, std::string outDir);
