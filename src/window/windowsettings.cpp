/*
 * Builds the paths of the window's two settings files and reads and writes the remembered raw
 * folder. Each reader and writer opens its own QSettings on an INI file, so nothing is cached
 * between calls.
 */
#include "window/windowsettings.h"

#include "georef/projsetupfiles.h"
#include "platform/datafoldernames.h"
#include "platform/programdata.h"

#include <QDir>
#include <QSettings>

QString guiSettingsFilePath()
{
    // The data folder ends in a separator already; the doubled one reads as one.
    return QString("%1/%2").arg(dataFolderPath(), zendel::platform::kWindowSettingsFileName);
}

namespace zendel::window {

QString tideGeoidSettingsFilePath()
{
    return QString("%1/%2/%3")
        .arg(QString::fromStdString(zendel::platform::programDataRoot()),
             zendel::platform::kProductFolderName, zendel::platform::kWindowSettingsFileName);
}

QString defaultTideGeoidFolder()
{
    // QDir::rootPath() already ends in a separator, so the folder name is appended with no slash
    // of its own.
    return QDir::rootPath() + "orbdata/";
}

QString readRawPath()
{
    QSettings settings(guiSettingsFilePath(), QSettings::IniFormat);
    settings.beginGroup(kSettingsGroup);
    return settings.value(kRawPathKey).toString();
}

void writeRawPath(const QString& folder)
{
    QSettings settings(guiSettingsFilePath(), QSettings::IniFormat);
    settings.beginGroup(kSettingsGroup);
    settings.setValue(kRawPathKey, folder);
    settings.endGroup();
    // sync writes the value at once rather than when the object is destroyed.
    settings.sync();
}

} // namespace zendel::window
