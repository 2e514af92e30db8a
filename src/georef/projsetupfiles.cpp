#include "georef/projsetupfiles.h"

#include "platform/datafoldernames.h"
#include "platform/directorysearch.h"
#include "platform/programdata.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace {

constexpr QLatin1Char kSeparator(zendel::platform::kNativeSeparator);

} // namespace

QString dataFolderPath()
{
    using namespace zendel::platform;
    return QString::fromStdString(dataFolderUnder(programDataRoot())) + kSeparator;
}

QString setupFolderPath()
{
    // The data folder already ends in a separator; the doubled one reads as one.
    return dataFolderPath() + kSeparator + zendel::platform::kSetupFolderName + kSeparator;
}

QString gridSetupPath(const QString& gridFolder)
{
    return gridFolder + kSeparator + zendel::platform::kGridSetupFileName;
}

void listProjSetups(std::vector<std::string>& names)
{
    const QString folder = dataFolderPath() + zendel::platform::kSetupFolderName;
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

    static const QString setupFolder = setupFolderPath();
    const QString path =
        setupFolder + QString("UTM%1%2.projsetup").arg(zone).arg(south ? "S" : "N");
    if (QFileInfo::exists(path))
        return path.toStdString();

    writeProjSetup(path, QString("+proj=utm +zone=%1 %2 +approx +units=cm +ellps=WGS84")
                             .arg(zone)
                             .arg(south ? "+south" : "+north"));
    return path.toStdString();
}

GridFolderState prepareGridFolder(const QString& gridFolder, QString& reason)
{
    std::error_code error;
    const std::filesystem::path folder(QFile::encodeName(gridFolder).toStdString());
    std::filesystem::create_directories(folder, error);
    if (!error && !std::filesystem::is_directory(folder, error) && !error)
        error = std::make_error_code(std::errc::not_a_directory);
    if (error) {
        reason = QString::fromStdString(error.message());
        return GridFolderState::CannotBeCreated;
    }
    // A file made and removed again: permissions, a read-only mount and a
    // file system that takes no files all show here.
    std::string probe = (folder / ".write-test-XXXXXX").string();
    const int fd = ::mkstemp(probe.data());
    if (fd < 0) {
        reason = QString::fromLocal8Bit(std::strerror(errno));
        return GridFolderState::CannotBeWritten;
    }
    ::close(fd);
    ::unlink(probe.c_str());
    return GridFolderState::Usable;
}

QString copySetupToGridFolder(const QString& setupFile, const QString& gridFolder)
{
    if (!QFileInfo::exists(gridFolder))
        QDir().mkpath(gridFolder);

    // QFile::copy never replaces: an existing copy is the set-up this grid
    // folder grids with.
    const QString destination = gridSetupPath(gridFolder);
    QFile::copy(setupFile, destination);
    return destination;
}

std::string copyProjSetupToOutput(std::string name, std::string outDir)
{
    static const QString setupFolder = setupFolderPath();
    const QString source =
        QString("%1/%2.projsetup").arg(setupFolder, QString::fromStdString(name));
    return copySetupToGridFolder(source, QString::fromStdString(outDir)).toStdString();
}
