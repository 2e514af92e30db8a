// Choosing the raw data: folder and files mode, the proposal, the stored raw
// folder and the zone found from the first file.
#include "support/modaldialog.h"
#include "window/windowsettings.h"
#include "windowfixture.h"

#include <QDir>
#include <QFileDialog>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

using zendel::testsupport::chooseInNextFileDialog;
using zendel::testsupport::FileDialogSeen;

namespace {

// Read straight from the window's INI file; an absent key comes back as an empty string.
QString storedRawPath()
{
    return QSettings(guiSettingsFilePath(), QSettings::IniFormat).value("VDimp/RawPath").toString();
}

class RawSelectionTest : public WindowTest
{
protected:
    // Shown at once, so every click in these tests lands on a visible window.
    RawSelectionTest() { window().show(); }

    // Three raw files of a survey off Chile, the ".all" one the oldest.
    QString makeSurveyFolder(const QString& name)
    {
        const QString folder = makeFolder(name);
        // Ages 10, 5 and 20 minutes put c.all first, then b.zendel, then a.ZENDEL. The upper-case
        // extension still counts as raw.
        writeRawFile(folder + "/b.zendel", -33.0, -70.0, 10);
        writeRawFile(folder + "/a.ZENDEL", -33.1, -70.0, 5);
        writeRawFile(folder + "/c.all", -33.2, -70.0, 20);
        // Older than all three, yet neither this text file nor the folder named like a raw file
        // may enter the list.
        writeRawFile(folder + "/notes.txt", 0, 0, 30);
        QDir().mkpath(folder + "/older.zendel");
        return folder;
    }

    // The click opens a modal dialog and waits for it, so its answer has to be set up before the
    // click; an empty answer chooses nothing.
    void browse(const QStringList& answer, FileDialogSeen* seen = nullptr)
    {
        chooseInNextFileDialog(answer, seen);
        QTest::mouseClick(window().btnDirSel, Qt::LeftButton);
    }

    // One line per detected zone, so the count shows how many selections produced a zone.
    QStringList zoneLines() const { return m_log.lines().filter("Detected UTM zone"); }
};

TEST_F(RawSelectionTest, FolderModeTakesTheRawFilesOldestFirst)
{
    const QString folder = makeSurveyFolder("Survey/Line7");
    CVDImpGui& w = window();
    FileDialogSeen seen;
    browse({folder}, &seen);

    EXPECT_EQ(seen.caption, "Select Rawdata Directory");
    // Nothing stored: the working folder stands for it, and the dialog opens above it.
    EXPECT_EQ(seen.directory, QDir(workFolder() + "/..").absolutePath());
    EXPECT_EQ(w.fileList(),
              QStringList({folder + "/c.all", folder + "/b.zendel", folder + "/a.ZENDEL"}));
    EXPECT_EQ(w.lineEdit->text(), folder);
    // Only the last folder name, Line7, goes under the grids folder; Survey is dropped.
    EXPECT_EQ(w.edtGridPath->text(), QDir::rootPath() + "orbdata/grids/Line7");
    EXPECT_EQ(w.gridFolder(), w.edtGridPath->text());
    const QString ready = "Ready to import 3 files from " + folder;
    EXPECT_EQ(statusText(w), ready);
    EXPECT_TRUE(m_log.lines().contains("ZENDELImpl: " + ready));
    // qDebug prints a QString inside quote marks, hence the marks around it here.
    EXPECT_TRUE(debugOutput().contains('"' + ready + '"'));
    EXPECT_EQ(storedRawPath(), folder);

    // The zone of the oldest file, south, set into the hidden controls and logged.
    EXPECT_TRUE(w.radioButtonS->isChecked());
    EXPECT_FALSE(w.radioButtonN->isChecked());
    // Longitude -70 gives floor((-70 + 180) / 6) + 1 = 18 + 1 = 19; latitude -33.2 makes it south.
    EXPECT_EQ(w.horizontalSlider->value(), 19);
    EXPECT_EQ(w.labelUtm->text(), "UTM Grid 19");
    EXPECT_EQ(zoneLines(), QStringList{"ZendelImp: \nDetected UTM zone: UTM19S"});
    // The zone goes only to the log, and it does not replace the status message.
    EXPECT_TRUE(debugOutput().filter("Detected").isEmpty());
    EXPECT_EQ(statusText(w), ready);

    // The next folder dialog opens one level above the stored folder.
    FileDialogSeen again;
    browse({}, &again);
    EXPECT_EQ(again.directory, QDir(folder + "/..").absolutePath());
    // Nothing chosen only changes the message; the list and the field keep the previous choice.
    EXPECT_EQ(statusText(w), "No directory selected.");
    EXPECT_EQ(w.fileList().size(), 3);
    EXPECT_EQ(w.lineEdit->text(), folder);
}

TEST_F(RawSelectionTest, OneFileSaysFileAndANorthernZone)
{
    const QString folder = makeFolder("north");
    writeRawFile(folder + "/only.zendel", 40.0, 10.0);
    browse({folder});
    EXPECT_EQ(statusText(window()), "Ready to import 1 file from " + folder);
    EXPECT_TRUE(window().radioButtonN->isChecked());
    // Longitude 10 gives floor(190 / 6) + 1 = 32, and latitude 40 makes it north.
    EXPECT_EQ(window().horizontalSlider->value(), 32);
    EXPECT_EQ(zoneLines(), QStringList{"ZendelImp: \nDetected UTM zone: UTM32N"});
}

TEST_F(RawSelectionTest, FolderWithoutRawFilesKeepsTheFieldsButNotTheList)
{
    const QString survey = makeSurveyFolder("first");
    browse({survey});
    const QString empty = makeFolder("empty");
    writeRawFile(empty + "/readme.txt", 0, 0);
    browse({empty});
    CVDImpGui& w = window();
    EXPECT_EQ(statusText(w), "No files found.");
    EXPECT_TRUE(w.fileList().isEmpty());
    EXPECT_EQ(w.lineEdit->text(), empty);
    EXPECT_EQ(w.edtGridPath->text(), QDir::rootPath() + "orbdata/grids/empty");
    // A folder without raw files still fills the fields but is not stored, and it logs no zone.
    EXPECT_EQ(storedRawPath(), survey);
    EXPECT_EQ(zoneLines().size(), 1);
}

TEST_F(RawSelectionTest, PositionAtMinusOneCountsAsNone)
{
    const QString folder = makeFolder("odd");
    writeRawFile(folder + "/one.zendel", -1.0, 20.0);
    browse({folder});
    CVDImpGui& w = window();
    EXPECT_EQ(w.fileList().size(), 1);
    EXPECT_TRUE(w.radioButtonN->isChecked());
    // Longitude 20 would give zone 34, so N and 32 do not come from this file; no zone is detected
    // at all.
    EXPECT_EQ(w.horizontalSlider->value(), 32);
    EXPECT_TRUE(zoneLines().isEmpty());
}

TEST_F(RawSelectionTest, FilesModeKeepsTheDialogsOrder)
{
    const QString folder = makeSurveyFolder("Survey/Line9");
    CVDImpGui& w = window();
    browse({folder}); // stores the folder
    // Switching to files mode clears the list, both fields and the grid folder.
    QTest::mouseClick(w.radioButtonFiles, Qt::LeftButton);
    EXPECT_EQ(statusText(w), "Please browse to select files.");
    EXPECT_TRUE(w.fileList().isEmpty());
    EXPECT_TRUE(w.lineEdit->text().isEmpty());
    EXPECT_TRUE(w.edtGridPath->text().isEmpty());
    EXPECT_TRUE(w.gridFolder().isEmpty());
    // The UTM controls stay as the last selection left them.
    EXPECT_TRUE(w.radioButtonS->isChecked());

    FileDialogSeen seen;
    // Bare names are enough, because the dialog opens in the stored folder.
    browse({"b.zendel", "a.ZENDEL"}, &seen);
    EXPECT_EQ(seen.caption, "Select files to grid");
    EXPECT_EQ(seen.directory, folder);
    EXPECT_EQ(seen.nameFilters, QStringList{"Zendel files (*.zendel)"});
    EXPECT_EQ(w.fileList(), QStringList({folder + "/b.zendel", folder + "/a.ZENDEL"}));
    EXPECT_EQ(w.lineEdit->text(), folder);
    EXPECT_EQ(w.edtGridPath->text(), QDir::rootPath() + "orbdata/grids/Line9");
    const QString ready = "Ready to import 2 files from " + folder;
    EXPECT_EQ(statusText(w), ready);
    EXPECT_TRUE(m_log.lines().contains("ZENDELImpl: " + ready));
    EXPECT_EQ(storedRawPath(), folder);
    // One zone from the folder choice and one from the file choice.
    EXPECT_EQ(zoneLines().size(), 2);

    // In files mode the message times out after ten seconds.
    QTest::qWait(9000);
    EXPECT_EQ(statusText(w), ready);
    QSignalSpy cleared(w.statusBar(), &QStatusBar::messageChanged);
    // The message was still there at nine seconds, and it must be cleared within the next three.
    ASSERT_TRUE(cleared.wait(3000));
    EXPECT_TRUE(statusText(w).isEmpty());
}

TEST_F(RawSelectionTest, FilesModeStartsAtTheRootWhenTheStoredFolderHasGone)
{
    const QString gone = makeSurveyFolder("gone");
    browse({gone});
    ASSERT_TRUE(QDir(gone).removeRecursively());
    CVDImpGui& w = window();
    QTest::mouseClick(w.radioButtonFiles, Qt::LeftButton);
    QString shownBeforeDialog;
    FileDialogSeen seen;
    // The message is read while the dialog is open, because closing the dialog replaces it.
    zendel::testsupport::answerNextModal([&](QWidget* modal) {
        shownBeforeDialog = statusText(w);
        seen.directory = qobject_cast<QFileDialog*>(modal)->directory().absolutePath();
        qobject_cast<QDialog*>(modal)->reject();
    });
    QTest::mouseClick(w.btnDirSel, Qt::LeftButton);
    EXPECT_EQ(shownBeforeDialog, "No previous legal directory available. Select directory.");
    EXPECT_EQ(seen.directory, QDir::rootPath());
    EXPECT_EQ(statusText(w), "No files found or selected.");
    EXPECT_TRUE(w.fileList().isEmpty());
    // A stored folder that no longer exists is not removed from the settings.
    EXPECT_EQ(storedRawPath(), gone);
}

TEST_F(RawSelectionTest, CancelledFileDialogEmptiesTheListButKeepsTheFields)
{
    const QString folder = makeSurveyFolder("kept");
    CVDImpGui& w = window();
    QTest::mouseClick(w.radioButtonFiles, Qt::LeftButton);
    browse({folder + "/a.ZENDEL"});
    ASSERT_EQ(w.fileList().size(), 1);
    browse({});
    EXPECT_EQ(statusText(w), "No files found or selected.");
    EXPECT_TRUE(w.fileList().isEmpty());
    EXPECT_EQ(w.lineEdit->text(), folder);
    // A cancelled dialog empties the list but leaves both fields as the last choice set them.
    EXPECT_EQ(w.edtGridPath->text(), QDir::rootPath() + "orbdata/grids/kept");
}

TEST_F(RawSelectionTest, ChoosingAModeAgainEmptiesTheSelection)
{
    const QString folder = makeSurveyFolder("again");
    CVDImpGui& w = window();
    browse({folder});
    ASSERT_FALSE(w.fileList().isEmpty());
    // Clicking the mode that is already selected still resets the selection; the stored folder
    // stays.
    QTest::mouseClick(w.radioButtonFolder, Qt::LeftButton);
    EXPECT_EQ(statusText(w), "Please browse to select a folder.");
    EXPECT_TRUE(w.fileList().isEmpty());
    EXPECT_TRUE(w.lineEdit->text().isEmpty());
    EXPECT_TRUE(w.edtGridPath->text().isEmpty());
    EXPECT_TRUE(w.gridFolder().isEmpty());
    EXPECT_EQ(storedRawPath(), folder);
}

} // namespace
