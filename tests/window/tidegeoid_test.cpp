// The tide and geoid rows and the settings file that remembers their folders.
#include "platform/datafoldernames.h"
#include "support/modaldialog.h"
#include "window/windowsettings.h"
#include "windowfixture.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTest>
#include <memory>

using zendel::testsupport::chooseInNextFileDialog;
using zendel::testsupport::FileDialogSeen;

namespace {

class TideGeoidTest : public WindowTest
{
protected:
    TideGeoidTest() { window().show(); }

    // This file is apart from the raw folder's gui.ini, which lies in the data folder.
    QString tideGeoidFile() const { return m_data.root() + "/zorb/gui.ini"; }

    QString stored(const QString& file, const QString& key) const
    {
        return QSettings(file, QSettings::IniFormat).value("VDimp/" + key).toString();
    }

    // Returns what the dialog showed, so each test can check the caption, the folder and the
    // filters.
    FileDialogSeen click(QPushButton* button, const QStringList& answer)
    {
        FileDialogSeen seen;
        chooseInNextFileDialog(answer, &seen);
        QTest::mouseClick(button, Qt::LeftButton);
        return seen;
    }
};

TEST_F(TideGeoidTest, SettingsFileLiesInZorbUnderTheDataRoot)
{
    EXPECT_EQ(zendel::window::tideGeoidSettingsFilePath(), tideGeoidFile());
    EXPECT_EQ(QDir::cleanPath(guiSettingsFilePath()), m_data.dataFolder() + "/gui.ini");
}

// With ProgramData unset, the upper-case PROGRAMDATA is used instead.
TEST_F(TideGeoidTest, SettingsFileFindsTheDataRootUnderAnySpelling)
{
    unsetenv("ProgramData");
    setenv("PROGRAMDATA", "/srv/data", 1);
    EXPECT_EQ(zendel::window::tideGeoidSettingsFilePath(), "/srv/data/zorb/gui.ini");
}

TEST_F(TideGeoidTest, EachDialogStartsWhereItsLastChoiceWas)
{
    QDir().mkpath(m_data.root() + "/zorb");
    const QString tides = makeFolder("tides");
    const QString geoids = makeFolder("geoids");
    writeRawFile(tides + "/harbour.tide", 0, 0);
    writeRawFile(geoids + "/model.geoid", 0, 0);
    CVDImpGui& w = window();

    // A cancelled first dialog writes nothing, not even the settings file.
    const FileDialogSeen firstTide = click(w.geTideFileButton, {});
    EXPECT_EQ(firstTide.caption, "Open Tide File");
    EXPECT_EQ(firstTide.nameFilters, QStringList{"Tide (*.tide *.*)"});
    EXPECT_TRUE(w.geTideFileLineEdit->text().isEmpty());
    EXPECT_FALSE(QFile::exists(tideGeoidFile()));

    click(w.geTideFileButton, {tides + "/harbour.tide"});
    EXPECT_EQ(w.geTideFileLineEdit->text(), tides + "/harbour.tide");
    // The folder of the chosen file is stored, not the file itself.
    EXPECT_EQ(stored(tideGeoidFile(), "TidePath"), tides);
    EXPECT_TRUE(stored(tideGeoidFile(), "GeoidPath").isEmpty());

    const FileDialogSeen geoid = click(w.geGeoidFileButton, {geoids + "/model.geoid"});
    EXPECT_EQ(geoid.caption, "Open Geoid File");
    EXPECT_EQ(geoid.nameFilters, QStringList{"Geoid (*.geoid *.*)"});
    EXPECT_EQ(w.geGeoidFileLineEdit->text(), geoids + "/model.geoid");
    EXPECT_EQ(stored(tideGeoidFile(), "GeoidPath"), geoids);
    EXPECT_EQ(stored(tideGeoidFile(), "TidePath"), tides);

    // Each button reopens at its own stored folder, not at the one last used by the other button.
    EXPECT_EQ(click(w.geTideFileButton, {}).directory, tides);
    EXPECT_EQ(click(w.geGeoidFileButton, {}).directory, geoids);
    EXPECT_EQ(w.geTideFileLineEdit->text(), tides + "/harbour.tide");

    // Never in the raw folder's file, and remembered by the next window.
    EXPECT_TRUE(QSettings(guiSettingsFilePath(), QSettings::IniFormat).allKeys().isEmpty());
    // A new window finds the stored tide folder but does not refill the file field.
    destroyWindow();
    CVDImpGui& next = window();
    next.show();
    EXPECT_EQ(click(next.geTideFileButton, {}).directory, tides);
    EXPECT_TRUE(next.geTideFileLineEdit->text().isEmpty());
}

TEST_F(TideGeoidTest, WithoutAStoredFolderTheDialogIsGivenOrbdataAtTheRoot)
{
    // The dialog shows a folder that exists; what it was given is in the settings default.
    EXPECT_EQ(zendel::window::defaultTideGeoidFolder(), QDir::rootPath() + "orbdata/");
    QDir().mkpath(m_data.root() + "/zorb");
    {
        QSettings settings(tideGeoidFile(), QSettings::IniFormat);
        // Written before the window exists, so the window's first tide dialog has to read it from
        // the file.
        settings.setValue("VDimp/TidePath", workFolder());
    }
    EXPECT_EQ(click(window().geTideFileButton, {}).directory, workFolder());
}

TEST_F(TideGeoidTest, ChoosingARawFolderLeavesTheTideAndGeoidFoldersAlone)
{
    QDir().mkpath(m_data.root() + "/zorb");
    const QString tides = makeFolder("tides");
    writeRawFile(tides + "/t.tide", 0, 0);
    CVDImpGui& w = window();
    click(w.geTideFileButton, {tides + "/t.tide"});

    const QString raw = makeFolder("raw");
    writeRawFile(raw + "/l.zendel", 40, 10);
    chooseInNextFileDialog({raw});
    QTest::mouseClick(w.btnDirSel, Qt::LeftButton);

    EXPECT_EQ(stored(tideGeoidFile(), "TidePath"), tides);
    EXPECT_TRUE(stored(tideGeoidFile(), "RawPath").isEmpty());
    EXPECT_EQ(stored(guiSettingsFilePath(), "RawPath"), raw);
    EXPECT_TRUE(stored(guiSettingsFilePath(), "TidePath").isEmpty());
}

TEST_F(TideGeoidTest, AFileAtTheRootStoresTheRoot)
{
    QDir().mkpath(m_data.root() + "/zorb");
    CVDImpGui& w = window();
    // Any file at the root will do: the dialog takes the name as typed.
    const QStringList rootEntries = QDir::root().entryList(QDir::Files);
    if (rootEntries.isEmpty())
        GTEST_SKIP() << "no file at the root of this machine";
    click(w.geGeoidFileButton, {QDir::rootPath() + rootEntries.first()});
    EXPECT_EQ(w.geGeoidFileLineEdit->text(), QDir::rootPath() + rootEntries.first());
    // For a file at the root, the stored folder is the root path itself.
    EXPECT_EQ(stored(tideGeoidFile(), "GeoidPath"), QDir::rootPath());
}

} // namespace
