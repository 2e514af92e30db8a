/*
 * Tests, with GoogleTest, the projection set-up helpers: finding the data folder from the
 * ProgramData variable, writing UTM set-ups, copying a named set-up into a grid folder as
 * orb_projv6.txt, and listing set-ups. The helpers differ in when they read ProgramData.
 * dataFolderPath and listProjSetups read it at every call. makeUtmProjSetup and
 * copyProjSetupToOutput keep the folder of their first call, so a later SealedProgramData does not
 * redirect them. Most tests make a SealedProgramData whose setupFolder() and dataFolder() give the
 * folders that files are written to and checked in.
 */
#include "georef/projsetupfiles.h"
#include "platform/directorysearch.h"
#include "platform/programdata.h"
#include "support/capture.h"
#include "support/datafolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <strings.h>
#include <vector>

using namespace zendel::testsupport;

// The process environment array, declared here for the scan in unsetProgramDataEverySpelling.
extern char** environ;

namespace {

// The exact bytes, with CRLF line ends, that makeUtmProjSetup writes for zone 32 north; used both
// as set-up content and as expected copy content.
const QByteArray kUtm32N = "<ORB_Projection>\r\nEPSG:4326\r\n"
                           "+proj=utm +zone=32 +north +approx +units=cm +ellps=WGS84\r\n";

void unsetProgramDataEverySpelling()
{
    // Repeats until a whole pass over the environment finds nothing, so that every spelling of the
    // name is removed, e.g. PROGRAMDATA in one pass and programdata in the next.
    for (bool found = true; found;) {
        found = false;
        for (char** entry = environ; entry && *entry; ++entry) {
            const char* equals = std::strchr(*entry, '=');
            // The name must be exactly 11 characters before the '=', so ProgramDataX is left
            // alone; strncasecmp matches any mix of case.
            if (equals && equals - *entry == 11 && strncasecmp(*entry, "ProgramData", 11) == 0) {
                // The entry holds "name=value", so the 11-character name is copied out to give
                // unsetenv the name alone.
                unsetenv(std::string(*entry, 11).c_str());
                found = true;
                // unsetenv may change the environ array, so the scan starts again from the
                // beginning rather than going on with this pointer.
                break;
            }
        }
    }
}

// The folder text the UTM set-ups are written under: the data folder and
// "/proj4/", the separator after "zorb" doubled.
QString utmFolder(const SealedProgramData& programData)
{
    return programData.dataFolder() + "//proj4/";
}

std::vector<std::string> listed()
{
    // listProjSetups appends, so starting from an empty vector leaves only the names from this
    // call.
    std::vector<std::string> names;
    listProjSetups(names);
    return names;
}

} // namespace

TEST(DataFolderPath, FollowsProgramDataAtEveryCall)
{
    struct Case
    {
        const char* value;
        const char* expected;
    };
    // The value is joined to "/Valdren/zorb/" as it stands: a trailing slash gives "//", an empty
    // value gives a root path, a relative value stays relative, and UTF-8 bytes come back as the
    // same characters.
    const Case cases[] = {
        {"/srv/pd", "/srv/pd/Valdren/zorb/"},
        {"", "/Valdren/zorb/"},
        {"/srv/pd/", "/srv/pd//Valdren/zorb/"},
        {"/srv/d\xc3\xa4t\xc3\xa4", "/srv/d\xc3\xa4t\xc3\xa4/Valdren/zorb/"},
        {"relative", "relative/Valdren/zorb/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Overwriting before each check shows that dataFolderPath reads the variable anew at every
        // call.
        setenv("ProgramData", c.value, 1);
        EXPECT_EQ(dataFolderPath(), QString::fromUtf8(c.expected));
    }
}

TEST(DataFolderPath, UsesThePlatformRootWhenProgramDataIsUnset)
{
    // Every case spelling is removed so that no ProgramData variable of any spelling is left in
    // the environment.
    unsetProgramDataEverySpelling();
    EXPECT_EQ(dataFolderPath(), QString::fromStdString(zendel::platform::defaultProgramDataRoot()) +
                                    "/Valdren/zorb/");
}

TEST(MakeUtmProjSetup, WritesTheSetupOfEachZoneWithCrLfLines)
{
    struct Case
    {
        int zone;
        bool south;
        const char* fileName;
        const char* definition;
    };
    // Zones above 60, such as 61 and 1000, are still written. South gives an S suffix and +south;
    // north gives N and +north.
    const Case cases[] = {
        {5, true, "UTM5S.projsetup", "+proj=utm +zone=5 +south +approx +units=cm +ellps=WGS84"},
        {5, false, "UTM5N.projsetup", "+proj=utm +zone=5 +north +approx +units=cm +ellps=WGS84"},
        {32, false, "UTM32N.projsetup", "+proj=utm +zone=32 +north +approx +units=cm +ellps=WGS84"},
        {60, true, "UTM60S.projsetup", "+proj=utm +zone=60 +south +approx +units=cm +ellps=WGS84"},
        {61, false, "UTM61N.projsetup", "+proj=utm +zone=61 +north +approx +units=cm +ellps=WGS84"},
        {1000, true, "UTM1000S.projsetup",
         "+proj=utm +zone=1000 +south +approx +units=cm +ellps=WGS84"},
    };
    SealedProgramData programData;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName);
        const QString expectedPath = utmFolder(programData) + c.fileName;
        EXPECT_EQ(makeUtmProjSetup(c.zone, c.south), expectedPath.toStdString());
        EXPECT_EQ(readAll(expectedPath),
                  QByteArray("<ORB_Projection>\r\nEPSG:4326\r\n") + c.definition + "\r\n");
    }
}

TEST(MakeUtmProjSetup, ReturnsAnExistingSetupWithoutRewritingIt)
{
    SealedProgramData programData;
    const QString path = programData.setupFolder() + "/UTM32N.projsetup";
    // Different bytes with LF line ends show whether the file was rewritten. The returned path
    // still has the doubled separator of utmFolder.
    writeBytes(path, "<ORB_Projection>\nEPSG:4326\n+proj=merc +units=cm\n");

    EXPECT_EQ(makeUtmProjSetup(32, false),
              (utmFolder(programData) + "UTM32N.projsetup").toStdString());
    EXPECT_EQ(readAll(path), "<ORB_Projection>\nEPSG:4326\n+proj=merc +units=cm\n");
}

TEST(MakeUtmProjSetup, ZoneZeroOrBelowGivesNoPathAndWritesNothing)
{
    SealedProgramData programData;
    // INT_MIN and zero bound the refused range; both hemispheres give an empty string.
    for (int zone : {0, -1, -32, INT_MIN}) {
        SCOPED_TRACE(zone);
        EXPECT_EQ(makeUtmProjSetup(zone, false), "");
        EXPECT_EQ(makeUtmProjSetup(zone, true), "");
    }
    EXPECT_TRUE(QDir(programData.setupFolder()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot));
}

TEST(MakeUtmProjSetup, WithoutSetupFolderGivesThePathOfAnUnwrittenFile)
{
    // With Contents::Nothing the data folder does not exist. The path comes back, but neither the
    // folder nor the file is created.
    SealedProgramData programData(SealedProgramData::Contents::Nothing);
    const QString expectedPath = utmFolder(programData) + "UTM33S.projsetup";

    EXPECT_EQ(makeUtmProjSetup(33, true), expectedPath.toStdString());
    EXPECT_FALSE(QFileInfo::exists(expectedPath));
    EXPECT_FALSE(QFileInfo::exists(programData.dataFolder()));
}

TEST(MakeUtmProjSetup, KeepsTheFolderOfItsFirstCall)
{
    SealedProgramData first;
    makeUtmProjSetup(31, false);
    // The second object points ProgramData at a new folder. makeUtmProjSetup keeps using the first
    // folder, while dataFolderPath follows the second.
    SealedProgramData second;

    EXPECT_EQ(makeUtmProjSetup(32, false), (utmFolder(first) + "UTM32N.projsetup").toStdString());
    EXPECT_EQ(readAll(first.setupFolder() + "/UTM32N.projsetup"), kUtm32N);
    EXPECT_FALSE(QFileInfo::exists(second.setupFolder() + "/UTM32N.projsetup"));
    EXPECT_EQ(dataFolderPath(), second.dataFolder() + "/");
}

TEST(CopyProjSetupToOutput, CopiesIntoANewGridFolderMadeWithItsParents)
{
    SealedProgramData programData;
    writeBytes(programData.setupFolder() + "/UTM32N.projsetup", kUtm32N);
    QTemporaryDir grids;
    // Three levels that do not exist yet show that the missing parents are created.
    const QString gridFolder = grids.path() + "/surveys/2024/bay";

    const std::string copy = copyProjSetupToOutput("UTM32N", gridFolder.toStdString());

    EXPECT_EQ(copy, (gridFolder + "/orb_projv6.txt").toStdString());
    EXPECT_EQ(readAll(QString::fromStdString(copy)), kUtm32N);
}

TEST(CopyProjSetupToOutput, NeverReplacesACopyThatIsThere)
{
    SealedProgramData programData;
    writeBytes(programData.setupFolder() + "/UTM32N.projsetup", kUtm32N);
    QTemporaryDir grid;
    writeBytes(grid.path() + "/orb_projv6.txt", "earlier import");

    const std::string copy = copyProjSetupToOutput("UTM32N", grid.path().toStdString());

    EXPECT_EQ(copy, (grid.path() + "/orb_projv6.txt").toStdString());
    EXPECT_EQ(readAll(grid.path() + "/orb_projv6.txt"), "earlier import");
}

TEST(CopyProjSetupToOutput, MissingSourceCopiesNothingButGivesThePath)
{
    SealedProgramData programData;
    QTemporaryDir grids;
    const QString gridFolder = grids.path() + "/new";

    // No UTM7S set-up exists, yet the grid folder is made and its path returned, with no file at
    // that path.
    const std::string copy = copyProjSetupToOutput("UTM7S", gridFolder.toStdString());

    EXPECT_EQ(copy, (gridFolder + "/orb_projv6.txt").toStdString());
    EXPECT_TRUE(QFileInfo(gridFolder).isDir());
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(copy)));
}

TEST(CopyProjSetupToOutput, KeepsTheFolderOfItsFirstCall)
{
    SealedProgramData first;
    writeBytes(first.setupFolder() + "/Mercator.projsetup", "first");
    QTemporaryDir grids;
    // This first call fixes the set-up folder; the "second" set-up written later is never read.
    copyProjSetupToOutput("Mercator", (grids.path() + "/a").toStdString());
    SealedProgramData second;
    writeBytes(second.setupFolder() + "/Mercator.projsetup", "second");

    const std::string copy = copyProjSetupToOutput("Mercator", (grids.path() + "/b").toStdString());

    EXPECT_EQ(readAll(QString::fromStdString(copy)), "first");
}

TEST(ListProjSetups, ListsTheSetupsInCentimetres)
{
    SealedProgramData programData;
    const QString folder = programData.setupFolder();
    // Listed are .projsetup files holding "+units=cm" in exact case anywhere. The header file is
    // listed, so the first line counts and no header is needed. The uppercase, metres and empty
    // files are left out. Only the final suffix is checked, so notes.txt and the .bak file are
    // skipped and a.b keeps its inner dot. A directory is not listed.
    writeBytes(folder + "/UTM32N.projsetup", kUtm32N);
    writeBytes(folder + "/Mercator.projsetup",
               "<ORB_Projection>\nEPSG:4326\n+proj=merc +units=cm +ellps=WGS84");
    writeBytes(folder + "/metres.projsetup", "<ORB_Projection>\nEPSG:4326\n+proj=merc +units=m\n");
    writeBytes(folder + "/uppercase.projsetup", "<ORB_Projection>\nEPSG:4326\n+UNITS=CM\n");
    writeBytes(folder + "/header.projsetup", "+units=cm\nEPSG:4326\n+proj=merc +units=m\n");
    writeBytes(folder + "/empty.projsetup", "");
    writeBytes(folder + "/a.b.projsetup", "+units=cm");
    writeBytes(folder + "/notes.txt", "+units=cm");
    writeBytes(folder + "/UTM31N.projsetup.bak", "+units=cm");
    QDir(folder).mkdir("folder.projsetup");
    // A set-up that cannot be opened is offered without the content test.
    ASSERT_TRUE(QFile::link(folder + "/gone", folder + "/dangling.projsetup"));

    const std::vector<std::string> names = listed();

    std::vector<std::string> byName = names;
    std::sort(byName.begin(), byName.end());
    EXPECT_EQ(byName,
              (std::vector<std::string>{"Mercator", "UTM32N", "a.b", "dangling", "header"}));
    // In the order of the directory search.
    std::vector<std::string> searchOrder;
    zendel::platform::DirectorySearch search(folder.toStdString(), "*.projsetup");
    for (zendel::platform::DirectoryEntry entry; search.next(entry);) {
        // Cutting at the last dot turns a.b.projsetup into a.b.
        const std::string base = entry.name.substr(0, entry.name.rfind('.'));
        // The search also yields files that were not listed, such as metres, so only listed names
        // are kept for the order check.
        if (std::find(names.begin(), names.end(), base) != names.end())
            searchOrder.push_back(base);
    }
    EXPECT_EQ(names, searchOrder);
}

TEST(ListProjSetups, AppendsAndGivesNothingForAMissingFolder)
{
    SealedProgramData programData(SealedProgramData::Contents::Nothing);
    std::vector<std::string> names = {"chosen earlier"};

    // With no folder, nothing is added and earlier entries are kept.
    listProjSetups(names);

    EXPECT_EQ(names, std::vector<std::string>{"chosen earlier"});
}

TEST(ListProjSetups, FollowsProgramDataAtEveryCall)
{
    SealedProgramData first;
    writeBytes(first.setupFolder() + "/First.projsetup", "+units=cm");
    EXPECT_EQ(listed(), std::vector<std::string>{"First"});

    // Unlike the make and copy helpers, listing follows the newer ProgramData folder.
    SealedProgramData second;
    writeBytes(second.setupFolder() + "/Second.projsetup", "+units=cm");
    EXPECT_EQ(listed(), std::vector<std::string>{"Second"});
}

TEST(ListProjSetups, ANameOutsideAsciiIsListedAsTheFileThatIsCopied)
{
    SealedProgramData programData;
    const QString name = QString::fromUtf8("Gj\xc3\xb8vik \xe2\x80\x93 NN2000");
    writeBytes(programData.setupFolder() + "/" + name + ".projsetup", kUtm32N);
    // A non-ASCII name in metres is left out by the content test, so only the centimetre file
    // remains.
    writeBytes(programData.setupFolder() + QString::fromUtf8("/M\xc3\xa8tres.projsetup"),
               "<ORB_Projection>\nEPSG:4326\n+proj=merc +units=m\n");

    const std::vector<std::string> names = listed();

    ASSERT_EQ(names, std::vector<std::string>{name.toStdString()});
    QTemporaryDir grid;
    // The listed UTF-8 name, passed back unchanged, finds the same file to copy.
    const std::string copy = copyProjSetupToOutput(names[0], grid.path().toStdString());
    EXPECT_EQ(readAll(QString::fromStdString(copy)), kUtm32N);
}
