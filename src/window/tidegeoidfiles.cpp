// The tide and geoid rows: a file chosen in a dialog, its folder remembered in
// the tide and geoid settings file.
#include "window/cvdimpgui.h"
#include "window/windowsettings.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>

// The choice is made inside runGuarded; the key picks which stored folder this dialog starts in
// and updates.
void CVDImpGui::on_geTideFileButton_clicked()
{
    runGuarded([this] {
        chooseFileInto(geTideFileLineEdit, zendel::window::kTidePathKey, tr("Open Tide File"),
                       tr("Tide (*.tide *.*)"));
    });
}

void CVDImpGui::on_geGeoidFileButton_clicked()
{
    runGuarded([this] {
        chooseFileInto(geGeoidFileLineEdit, zendel::window::kGeoidPathKey, tr("Open Geoid File"),
                       tr("Geoid (*.geoid *.*)"));
    });
}

// Opens a file dialog that starts in the folder stored under the key in the tide and geoid
// settings file, or in the default folder when none is stored. A chosen file goes into the field,
// and its folder is stored back under the same key.
void CVDImpGui::chooseFileInto(QLineEdit* field, const char* key, const QString& caption,
                               const QString& filter)
{
    QSettings settings(zendel::window::tideGeoidSettingsFilePath(), QSettings::IniFormat);
    settings.beginGroup(zendel::window::kSettingsGroup);
    const QString start = settings.value(key, zendel::window::defaultTideGeoidFolder()).toString();
    const QString file = QFileDialog::getOpenFileName(this, caption, start, filter);
    // A cancelled dialog gives an empty name, so the field and the stored folder stay as they
    // were.
    if (file.isEmpty())
        return;
    field->setText(file);
    // Only the folder is stored, so the next dialog opens beside the last chosen file. QSettings
    // writes the value when the object goes out of scope.
    settings.setValue(key, QFileInfo(file).dir().absolutePath());
}
