/*
 * Checks DirectorySearch against temporary folders: it yields the wildcard matches in the order an
 * unsorted QDirIterator gives, flags folders and links to folders, yields nothing for a missing
 * folder, a file or no match, and leaves out dot-names for a pattern that begins with *.
 */
#include "platform/directorysearch.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

using zendel::platform::DirectoryEntry;
using zendel::platform::DirectorySearch;

namespace {

// Creates an empty file; a failed ASSERT here ends only this helper, and the test goes on.
void touch(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

// One entry is reused across the calls to next, and each match is copied into the result.
std::vector<DirectoryEntry> searchAll(const std::string& folder, const std::string& pattern)
{
    std::vector<DirectoryEntry> entries;
    DirectorySearch search(folder, pattern);
    DirectoryEntry entry;
    while (search.next(entry))
        entries.push_back(entry);
    return entries;
}

} // namespace

TEST(DirectorySearch, GivesMatchingEntriesInDirectoryOrderWithFolderFlag)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Of these six names, only three match: "projsetup" lacks the dot and "x.projsetup.bak" ends
    // differently, so with the folder and the link five entries are expected.
    for (const char* name : {"UTM32N.projsetup", "a.b.projsetup", "Mercator.projsetup", "notes.txt",
                             "projsetup", "x.projsetup.bak"})
        touch(dir.filePath(name));
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.projsetup"));
    // The link points at the folder, so the search must report it as a folder too.
    ASSERT_TRUE(QFile::link(dir.filePath("folder.projsetup"), dir.filePath("link.projsetup")));

    const std::vector<DirectoryEntry> entries = searchAll(dir.path().toStdString(), "*.projsetup");

    // The directory's own order, as an unsorted listing gives it.
    std::vector<std::string> expectedOrder;
    // Without sort flags, QDirIterator lists entries in the order the directory gives them.
    QDirIterator it(dir.path(), {"*.projsetup"}, QDir::AllEntries | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        expectedOrder.push_back(it.fileName().toStdString());
    }
    std::vector<std::string> order;
    std::map<std::string, bool> isFolder;
    for (const DirectoryEntry& entry : entries) {
        order.push_back(entry.name);
        isFolder[entry.name] = entry.isFolder;
    }
    EXPECT_EQ(order, expectedOrder);
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_FALSE(isFolder.at("UTM32N.projsetup"));
    EXPECT_FALSE(isFolder.at("a.b.projsetup"));
    EXPECT_FALSE(isFolder.at("Mercator.projsetup"));
    EXPECT_TRUE(isFolder.at("folder.projsetup"));
    EXPECT_TRUE(isFolder.at("link.projsetup"));
}

TEST(DirectorySearch, FailedStartGivesNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    touch(dir.filePath("readme.txt"));
    EXPECT_TRUE(searchAll(dir.path().toStdString(), "*.projsetup").empty());
    EXPECT_TRUE(searchAll(dir.filePath("missing").toStdString(), "*.projsetup").empty());
    // A path that names a file instead of a folder must give no entries, even for the pattern *.
    EXPECT_TRUE(searchAll(dir.filePath("readme.txt").toStdString(), "*").empty());
}

TEST(DirectorySearch, HiddenFilesMatchOnlyAPatternThatNamesTheDot)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    touch(dir.filePath(".hidden.projsetup"));
    EXPECT_TRUE(searchAll(dir.path().toStdString(), "*.projsetup").empty());
}
