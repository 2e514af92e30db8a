/*
 * Creates the grid folder with any missing parents, then checks it can be written and entered; an
 * empty string means success, else a message names the folder and the system's reason.
 */
#include "app/gridfolderaccess.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace zendel::app {

QString prepareGridFolder(const QString& folder)
{
    const QByteArray path = QFile::encodeName(folder);
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path.toStdString()), error);
    if (error)
        return QString("The grid folder %1 cannot be created: %2")
            .arg(folder, QString::fromStdString(error.message()));
    // The set-up copy, the grids and the engine's lock all go in here.
    if (::access(path.constData(), W_OK | X_OK) != 0) {
        // errno is kept before the message is built, since later calls may overwrite it.
        const int reason = errno;
        return QString("The grid folder %1 cannot be written: %2")
            .arg(folder, QString::fromLocal8Bit(std::strerror(reason)));
    }
    return QString();
}

} // namespace zendel::app
