#include "projsetupfiles.h"

#include "directorysearch.h"
#include "programdata.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

constexpr QLatin1Char kSeparator(zendel::platform::kNativeSeparator);

} // namespace

QString dataFolderPath()
{
    const QString root = QString::fromStdString(zendel::platform::programDataRoot());
    return root + kSeparator + "Valdren" + kSeparator + "zorb" + kSeparator;
}

void listProjSetups(std::vector<std::string>& names)
{
    const QString folder = dataFolderPath() + "proj4";
    zendel::platform::DirectorySearch search(folder.toStdString(), "*.projsetup");

    zendel::platform::DirectoryEntry entry;
    while (search.next(entry)) {
        if (entry.isFolder)
            continue;
        // The name is listed as the directory gives it, so the name chosen in
        // the window is the file that the import later copies.
        QFile file(folder + kSeparator + QString::fromStdString(entry.name));
        if (file.open(QIODevice::ReadOnly) && !file.readAll().contains("+units=cm"))
            continue;

        const std::string::size_type dot = entry.name.rfind('.');
        names.push_back(dot == std::string::npos ? entry.name : entry.name.substr(0, dot));
    }
}

bool writeProjSetup(const QString& path, const QString& targetDefinition)
{
    // Written whole or not at all: a set-up cut short would be taken as it
    // stands by every later import that uses it.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("<ORB_Projection>\r\n");
    file.write("EPSG:4326\r\n");
    file.write(targetDefinition.toLatin1() + "\r\n");
    return file.commit();
}

std::string makeUtmProjSetup(int zone, bool south)
{
    if (zone <= 0)
        return std::string();

    static const QString setupFolder = dataFolderPath() + kSeparator + "proj4" + kSeparator;
    const QString path =
        setupFolder + QString("UTM%1%2.projsetup").arg(zone).arg(south ? "S" : "N");
    if (QFileInfo::exists(path))
        return path.toStdString();

    writeProjSetup(path, QString("+proj=utm +zone=%1 %2 +approx +units=cm +ellps=WGS84")
                             .arg(zone)
                             .arg(south ? "+south" : "+north"));
    return path.toStdString();
}

std::string copyProjSetupToOutput(std::string name, std::string outDir)
{
    static const QString setupFolder = dataFolderPath() + "/proj4/";
    const QString source =
        QString("%1/%2.projsetup").arg(setupFolder, QString::fromStdString(name));

    const QString gridFolder = QString::fromStdString(outDir);
    if (!QFileInfo::exists(gridFolder))
        QDir().mkpath(gridFolder);

    const QString destination = gridFolder + "/orb_projv6.txt";
    QFile::copy(source, destination);
    return destination.toStdString();
}
