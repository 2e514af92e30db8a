// What the program says when PROJ refuses the proj.db of its search folder,
// with real PROJ reading real copies of its installed database.
#include "georef/projdatabaserefusal.h"
#include "projdbcopies.h"
#include "support/datafolder.h"

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <ostream>
#include <string>

using namespace zendel::testsupport;

namespace {

// The kind of proj.db each case puts in the search folder before asking for the line; None leaves
// the folder empty.
enum class Database
{
    None,
    Installed,
    EarlierRelease, // the layout of an earlier release, which PROJ refuses
    NotADatabase
};

struct SearchFolder
{
    const char* name;
    Database database;
    const char* reason; // PROJ's words in the line; none: no line
};

void PrintTo(const SearchFolder& folder, std::ostream* out)
{
    *out << folder.name;
}

class ProjDatabaseRefusal : public ::testing::TestWithParam<SearchFolder>
{
};

// The line is checked in parts instead of as a whole, because only a fragment of PROJ's reason is
// kept in kFolders: it must begin with the fixed start that names the file, contain the reason,
// not name the file again after that start, end with the fixed advice and hold no line break.
TEST_P(ProjDatabaseRefusal, IsOneLineThatNamesTheFileAndTheSetUp)
{
    const SearchFolder& folder = GetParam();
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString database = work.filePath("proj.db");
    switch (folder.database) {
    case Database::None:
        break;
    case Database::Installed:
        ASSERT_TRUE(QFile::copy(installedProjDatabase(), database));
        break;
    case Database::EarlierRelease:
        writeEarlierRelease(installedProjDatabase(), database);
        break;
    case Database::NotADatabase:
        writeBytes(database, "not the pages of a database\n");
        break;
    }

    const std::string line = zendel::georef::projDatabaseRefusal(work.path().toStdString());
    // A null reason marks folders that PROJ accepts or that hold no database; for these, the
    // function must give an empty string.
    if (!folder.reason) {
        EXPECT_EQ(line, "");
        return;
    }
    const std::string start = "PROJ cannot use its database " + database.toStdString() + " (";
    EXPECT_EQ(line.rfind(start, 0), 0u) << line;
    EXPECT_NE(line.find(folder.reason), std::string::npos) << line;
    EXPECT_EQ(line.find(database.toStdString(), start.size()), std::string::npos) << line;
    const std::string end = "); run the set-up (scripts/setup) again";
    // std::min keeps the subtraction from wrapping when the line is shorter than the ending, and
    // rfind must land exactly on the last 39 characters: for a 100-character line, the ending has
    // to start at 61.
    EXPECT_EQ(line.size() - std::min(line.size(), end.size()), line.rfind(end)) << line;
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
}

// The EarlierRelease reason is the fragment expected for the copy that writeEarlierRelease makes
// with its layout minor version lowered.
const SearchFolder kFolders[] = {
    {"NoDatabase", Database::None, nullptr},
    {"Installed", Database::Installed, nullptr},
    {"EarlierRelease", Database::EarlierRelease,
     "contains DATABASE.LAYOUT.VERSION.MINOR = 1 whereas a number >= 2 is expected"},
    {"NotADatabase", Database::NotADatabase, "file is not a database"},
};

INSTANTIATE_TEST_SUITE_P(Folders, ProjDatabaseRefusal, ::testing::ValuesIn(kFolders),
                         [](const ::testing::TestParamInfo<SearchFolder>& folderCase) {
                             return std::string(folderCase.param.name);
                         });

} // namespace
