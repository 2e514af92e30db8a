// What the window derives from its fields, without a window.
#include "window/importvalues.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zendel::window;

namespace {

// Each case follows one rule: the proposal is the root, then orbdata/grids/, then whatever follows
// the last slash of the raw folder. A trailing slash, or "/" alone, leaves that part empty, so the
// proposal ends at the bare grids folder. The "%1" case shows the text is copied, not used as an
// argument placeholder. The last case shows that non-ASCII names come through whole.
TEST(GridFolderProposalTest, TakesTheLastElementOfTheRawFolder)
{
    // The expected proposals start from QDir::rootPath(), so they match whatever the platform
    // reports as its root.
    const QString root = QDir::rootPath();
    const struct
    {
        QString rawFolder;
        QString proposal;
    } cases[] = {
        {"/survey/Line7", root + "orbdata/grids/Line7"},
        {"/survey/Line7/", root + "orbdata/grids/"},
        {"/", root + "orbdata/grids/"},
        {"Line%1", root + "orbdata/grids/Line%1"},
        {QString::fromUtf8("/data/Ålesund 2"), root + QString::fromUtf8("orbdata/grids/Ålesund 2")},
    };
    // Streaming the raw folder after the check names the failing case in the test output.
    for (const auto& c : cases)
        EXPECT_EQ(gridFolderProposal(c.rawFolder), c.proposal) << c.rawFolder.toStdString();
}

// Rounding, not truncation, is needed here. In doubles, 0.29 * 100 comes out just under 29 and
// 0.58 * 100 just under 58, so cutting off the fraction would give 28 and 57.
TEST(CellSizeTest, RoundsToTheNearestCentimetre)
{
    const struct
    {
        double metres;
        int centimetres;
    } cases[] = {{0.29, 29}, {0.58, 58}, {0.1, 10}, {1.0, 100}, {2.25, 225}, {9999.99, 999999}};
    for (const auto& c : cases)
        EXPECT_EQ(cellSizeInCentimetres(c.metres), c.centimetres) << c.metres;
}

// Only square sizes are shown, so the number after the x is never checked to differ from the one
// before it.
TEST(CellCountTest, IsTheNumberBeforeTheX)
{
    EXPECT_EQ(cellCountFromText("128x128"), 128);
    EXPECT_EQ(cellCountFromText("256x256"), 256);
    EXPECT_EQ(cellCountFromText("512x512"), 512);
}

// A trailing slash gives an empty name, and text without any slash is returned whole.
TEST(SurveyNameTest, IsThePartAfterTheLastSlash)
{
    EXPECT_EQ(surveyNameFromGridFolder("/orbdata/grids/Line7"), "Line7");
    EXPECT_EQ(surveyNameFromGridFolder("/orbdata/grids/"), "");
    EXPECT_EQ(surveyNameFromGridFolder("Line7"), "Line7");
}

// The count picks "file" for 1 and "files" for 2. Numbers print in their shortest form: 1.0 as
// "1", 0.0 as "0" and 0.29 as "0.29".
TEST(MessagesTest, ReadyAndParameterTexts)
{
    EXPECT_EQ(readyToImportText(1, "/raw"), "Ready to import 1 file from /raw");
    EXPECT_EQ(readyToImportText(2, "/raw"), "Ready to import 2 files from /raw");
    EXPECT_EQ(gridParameterMessage(1.0, 512, 0.0),
              "CSurveyProc_L2::makeGrids : Setting the following ge params : CellSize = 1, "
              "NoCells = 512, RefDepth = 0");
    EXPECT_EQ(gridParameterMessage(0.29, 128, 0.0),
              "CSurveyProc_L2::makeGrids : Setting the following ge params : CellSize = 0.29, "
              "NoCells = 128, RefDepth = 0");
    // Only the tail is compared, so this case fixes the number formatting of a large cell size and
    // a nonzero reference depth, not the prefix.
    EXPECT_TRUE(gridParameterMessage(9999.99, 256, 2.25)
                    .endsWith("CellSize = 9999.99, "
                              "NoCells = 256, RefDepth = 2.25"));
}

// Writes one byte to the file, then sets its modification time minutesAgo minutes before now, so
// the tests can order files by age.
void touch(const QString& path, int minutesAgo)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.flush(); // a later flush would set the time anew
    // The 64-bit literal keeps the product in qint64 before it is handed to addSecs.
    file.setFileTime(QDateTime::currentDateTime().addSecs(-60LL * minutesAgo),
                     QFileDevice::FileModificationTime);
}

// Ages from oldest to newest are 50, 40, 30, 10 and 1 minutes. Only old.ZENDEL, middle.All and
// new.zendel are kept, oldest first. The suffix check ignores case; the hidden file, the .txt file
// and the directory are left out. A folder that does not exist gives an empty list.
TEST(RawFilesOfFolderTest, OldestFirstAnyCaseFilesOnly)
{
    QTemporaryDir folder;
    touch(folder.path() + "/new.zendel", 1);
    touch(folder.path() + "/old.ZENDEL", 30);
    touch(folder.path() + "/middle.All", 10);
    touch(folder.path() + "/notes.txt", 40);
    touch(folder.path() + "/.hidden.zendel", 50);
    // The directory's name has a matching suffix, and the 60-minute-old file inside it would head
    // the list if subfolders were searched.
    QDir().mkpath(folder.path() + "/sub.zendel");
    touch(folder.path() + "/sub.zendel/inner.zendel", 60);

    EXPECT_EQ(rawFilesOfFolder(folder.path()),
              QStringList({folder.path() + "/old.ZENDEL", folder.path() + "/middle.All",
                           folder.path() + "/new.zendel"}));
    EXPECT_TRUE(rawFilesOfFolder(folder.path() + "/missing").isEmpty());
}

} // namespace
