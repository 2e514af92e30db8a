// What an import leaves in a grid folder's "Process" folder when it is
// stopped at any step of making and committing its grid, or meets a folder
// it cannot use, and what the next import makes of it. The states are made
// directly in the folder, as a stop at that step leaves them.
#include "georef/cprojection.h"
#include "meshwright/meshwright.h"
#include "support/capture.h"
#include "support/datafolder.h"
#include "support/foldersnapshot.h"
#include "support/otheruser.h"
#include "support/rawdata.h"
#include "support/tmpfsmount.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <iostream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using zendel::testsupport::differences;
using zendel::testsupport::FolderSnapshot;
using zendel::testsupport::OtherUser;
using zendel::testsupport::positionDatagram;
using zendel::testsupport::readAll;
using zendel::testsupport::snapshot;
using zendel::testsupport::StreamCapture;
using zendel::testsupport::TestDataFolder;
using zendel::testsupport::TmpfsMount;
using zendel::testsupport::writeFile;

// Target definition written into every set-up here. Its centimetre units make the cell size 100
// given to setGridParameters a 1 m cell, so a tile of 128 cells spans 12,800 cm, or 128 m.
const char kMercator[] = "+proj=merc +units=cm +ellps=WGS84";
// The survey name of every grid under test and also the grid folder's own name. Its files are
// "survey7_<x>_<y>.tif", "survey7.vrt", "survey7_track.csv" and "Process/survey7_<x>_<y>.pgdp".
const QString kName = QStringLiteral("survey7");

// Positions in three 128-metre tiles of a Mercator grid of 1 m cells: the
// tiles (0, 0), (1, 0) and (0, 1).
const std::string kTile00 = positionDatagram(0.0005, 0.0005);
// positionDatagram takes latitude, then longitude. On the equator 0.0017 degrees of longitude is
// about 189 m, which lies in the second 128 m column of tiles, while 0.0005 degrees is about 56 m,
// which lies in the first.
const std::string kTile10 = positionDatagram(0.0005, 0.0017);
const std::string kTile01 = positionDatagram(0.0017, 0.0005);

// Only the files of the grid of one survey name.
FolderSnapshot gridFiles(const QString& gridFolder, const QString& name = kName)
{
    // Snapshot keys are paths relative to the folder, so "Process/" selects intermediate files.
    // Left out are the lock, the set-up file, another survey name's files, and anything below a
    // staging, committed or set-aside folder, since those paths begin "Process/survey7." rather
    // than "Process/survey7_".
    FolderSnapshot files;
    for (const auto& [path, bytes] : snapshot(gridFolder)) {
        if (path.startsWith(name + "_") || path == name + ".vrt" ||
            path.startsWith("Process/" + name + "_"))
            files[path] = bytes;
    }
    return files;
}

QStringList entriesOf(const QString& folder)
{
    // Hidden and system entries are listed too, so the dot-named markers and links show up. The
    // list is sorted by name so that it can be compared with sorted expectations.
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

// Gives each test a program data folder and a temporary work folder that holds the grid folder
// "<work>/survey7". Imports run one after another through import(), each with an engine of its
// own.
class GridFolderStatesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_data.isValid());
        ASSERT_TRUE(m_work.isValid());
        m_data.setProgramData();
        m_gridFolder = m_work.path() + "/" + kName;
        ASSERT_TRUE(QDir().mkpath(m_gridFolder));
    }

    // Writes the set-up file into the grid folder and loads it into the process-wide CProjection
    // instance. Every engine given that pointer sees whichever set-up was loaded last.
    CProjection* loadProjection(const QString& gridFolder)
    {
        const QString path = gridFolder + "/orb_projv6.txt";
        // The set-up's lines, each ended by CR LF: a header, the source CRS EPSG:4326, then the
        // target definition.
        writeFile(path.toStdString(),
                  std::string("<ORB_Projection>\r\nEPSG:4326\r\n") + kMercator + "\r\n");
        CProjection* projection = CProjection::getInstance();
        projection->loadProjSetup(path.toStdString());
        return projection;
    }

    // Sets the engine up for an import into the grid folder, as a front end
    // does; false when the engine refuses.
    bool setUp(Meshwright& engine, const QString& gridFolder, const QString& name)
    {
        engine.setSkipDepths(0);
        engine.setProjection(loadProjection(gridFolder));
        // The arguments are a cell size of 100 cm, 128 cells to a tile side, no tide or geoid
        // file, and geoid type 0. Accepting them also takes the grid folder's lock and makes the
        // staging folder "Process/<name>.building", as the tests below check.
        return engine.setGridParameters(100, 128, true, name, 0, gridFolder, QString(), QString(),
                                        0);
    }

    QString rawFile(const std::string& bytes)
    {
        // The counter gives each raw file its own name, so a later import in the same test never
        // overwrites the raw file of an earlier one.
        const QString path = m_work.path() + QStringLiteral("/raw%1.zendel").arg(m_rawFiles++);
        writeFile(path.toStdString(), bytes);
        return path;
    }

    // A whole import of the raw bytes into the grid folder; what went wrong.
    QStringList import(const QString& gridFolder, const QString& name, const std::string& bytes)
    {
        // The engine is destroyed when import() returns, which frees the grid folder's lock for
        // the next import.
        Meshwright engine(1);
        // Standard error is captured for the whole import, so that warnings such as the set-aside
        // notice can be checked afterwards through m_warnings.
        StreamCapture errors(std::cerr);
        // A refusal returns before m_warnings is set. The added "refused" entry keeps the result
        // non-empty and tells a refusal apart from a run that failed.
        if (!setUp(engine, gridFolder, name))
            return engine.runFailures() << "refused";
        // This is the order a front end follows: grid the raw file, append its positions to the
        // grid's own track (a true first argument and no path), then finish, which makes and
        // commits the grid.
        engine.grid(rawFile(bytes));
        engine.writeShipstrack(true, QString());
        engine.finishGridding();
        m_warnings = QString::fromStdString(errors.text());
        // The list is empty when the run made and committed its grid, and the tests compare it
        // with an empty QStringList.
        return engine.runFailures();
    }

    QString process() const { return m_gridFolder + "/Process"; }

    TestDataFolder m_data{TestDataFolder::Logging::None};
    QTemporaryDir m_work;
    QString m_gridFolder;
    // What the engine wrote to standard error in the latest import.
    QString m_warnings;
    int m_rawFiles = 0;
};

// A staged file as the record names it.
struct Staged
{
    // When place() puts the file in place, 'G' sends it to the grid folder and 'P' sends it to
    // "Process". The letter is also the first character of the file's line in the record.
    char kind; // 'G' grid folder, 'P' "Process"
    QString name;
    // commit() rewrites this path when the staging folder is renamed, so that place() and
    // recordText() reach the file where it now lies.
    QString path; // where it lies now
};

// An earlier grid A in place, and a complete new grid B of the same name
// staged beside it, in the folders the engine writes, with the record the
// engine writes before it commits.
class StoppedRunTest : public GridFolderStatesTest
{
protected:
    // Builds the scene that every stopped-run case starts from. The first test's loop calls it
    // again after emptying the work folder, so it must not rely on any earlier state.
    void SetUp() override
    {
        GridFolderStatesTest::SetUp();
        // Grid A covers tiles (0, 0) and (1, 0). Asserting that its tile (1, 0) exists makes sure
        // that B's commit has an earlier file to remove.
        ASSERT_EQ(import(m_gridFolder, kName, kTile00 + kTile10), QStringList());
        m_gridA = gridFiles(m_gridFolder);
        ASSERT_EQ(m_gridA.count("survey7_1_0.tif"), 1u);

        // Grid B, made whole in a folder of its own and then moved, file by
        // file, into a staging folder: it has no tile (1, 0), which A has.
        const QString made = m_work.path() + "/made/" + kName;
        ASSERT_TRUE(QDir().mkpath(made));
        // Tile (0, 0) is counted twice, so B's tile differs from A's (which counts it once) and
        // differences() can tell which grid is in place. B's tile (0, 1) is one that A lacks.
        ASSERT_EQ(import(made, kName, kTile00 + kTile00 + kTile01), QStringList());
        m_gridB = gridFiles(made);
        ASSERT_EQ(m_gridB.count("survey7_0_1.tif"), 1u);

        // The survey name's staging folder, with a single shard folder "tiles-3" that receives
        // every tile and intermediate file of B.
        m_staging = process() + "/survey7.building";
        ASSERT_TRUE(QDir().mkpath(m_staging + "/tiles-3"));
        // The empty marker at the staging folder's top that tells a staging folder made by the
        // engine apart from a folder of the same name that no run made.
        writeFile((m_staging + "/.meshwright-staging").toStdString(), "");
        // Each move is a rename within one file system, which keeps the file's inode. recordText()
        // later reads that inode from the staged path.
        const auto stage = [&](char kind, const QString& from, const QString& folder) {
            const QString name = QFileInfo(from).fileName();
            ASSERT_EQ(std::rename(QFile::encodeName(from).constData(),
                                  QFile::encodeName(folder + "/" + name).constData()),
                      0);
            m_staged.push_back({kind, name, folder + "/" + name});
        };
        // Tiles and ".pgdp" files go into the shard folder, while the mosaic and the track stay at
        // the staging folder's top. B stages 2 tiles, 2 intermediate files, the mosaic and the
        // track, which makes 6 files.
        for (const QString& tile : QDir(made).entryList({"*.tif"}, QDir::Files, QDir::Name))
            stage('G', made + "/" + tile, m_staging + "/tiles-3");
        stage('G', made + "/survey7.vrt", m_staging);
        stage('G', made + "/survey7_track.csv", m_staging);
        for (const QString& pgdp :
             QDir(made + "/Process").entryList({"*.pgdp"}, QDir::Files, QDir::Name))
            stage('P', made + "/Process/" + pgdp, m_staging + "/tiles-3");
        // A's files that B does not have, which a finished replacement must remove. The paths are
        // relative to the grid folder.
        m_leftovers = QStringList{"survey7_1_0.tif", "Process/survey7_1_0.pgdp"};
        // The record is written last, after every file is staged. The case "marked, its files
        // still being written" undoes this step by removing it.
        writeRecord(m_staging, recordText());
    }

    // The record's text: each line ended by a NUL, the staged files with
    // their inodes, the earlier grid's files to remove, and the end.
    std::string recordText(const QStringList& extraLeftovers = {}) const
    {
        // Example: B's six staged files and the two leftovers make eight lines, so the text ends
        // with "E8" and a NUL. One extra leftover makes it end with "E9".
        std::string text;
        int lines = 0;
        for (const Staged& file : m_staged) {
            struct stat status;
            // The inode ties each name to the file staged under it. Renames and hard links keep
            // the inode, so the record still matches after commit() and place().
            stat(QFile::encodeName(file.path).constData(), &status);
            // A line holds the kind letter, the inode in decimal, a space and the file name.
            text += file.kind + std::to_string(status.st_ino) + " " + file.name.toStdString();
            text += '\0';
            ++lines;
        }
        for (const QString& leftover : m_leftovers + extraLeftovers) {
            text += "R" + leftover.toStdString();
            text += '\0';
            ++lines;
        }
        // The closing count lets a reader tell a whole record from one that was cut short. The
        // half-length record of one case loses this line.
        text += "E" + std::to_string(lines);
        text += '\0';
        return text;
    }

    static void writeRecord(const QString& folder, const std::string& text)
    {
        // The record is written into the folder given, so that a case can replace the record
        // inside the committed folder as well as in the staging folder.
        writeFile((folder + "/.meshwright-replacing").toStdString(), text);
    }

    // A commit is the rename of the staging folder to this name. That single step makes the whole
    // new grid the one that the next import must finish.
    QString committed() const { return process() + "/survey7.replacing"; }

    void commit()
    {
        // The rename moves the folder as a whole. The staged paths are then rewritten under the
        // new name so that later steps still find each file.
        ASSERT_TRUE(QDir().rename(m_staging, committed()));
        for (Staged& file : m_staged)
            file.path.replace(m_staging, committed());
    }

    // For a name that was never staged, this records a test failure and still returns the first
    // staged file, so callers always get a reference. m_staged must not be empty.
    const Staged& stagedFile(const QString& name) const
    {
        for (const Staged& file : m_staged)
            if (file.name == name)
                return file;
        ADD_FAILURE() << "not staged: " << name.toStdString();
        return m_staged.front();
    }

    // Puts a staged file in place as the engine does: a tile by a hard link
    // (its staged name stays), everything else by a rename.
    void place(const QString& name)
    {
        const Staged& file = stagedFile(name);
        // Intermediate files go under "Process" and everything else goes to the grid folder's top,
        // each under its staged name.
        const QString target = (file.kind == 'P' ? process() : m_gridFolder) + "/" + name;
        const QByteArray from = QFile::encodeName(file.path);
        const QByteArray to = QFile::encodeName(target);
        // An earlier tile of that name is unlinked first, because link() fails when the target
        // exists. The staged name stays as a second name of the tile's inode.
        if (name.endsWith(".tif")) {
            ::unlink(to.constData());
            ASSERT_EQ(::link(from.constData(), to.constData()), 0) << name.toStdString();
        } else {
            // rename() replaces an existing target in one step, so the mosaic, the track and the
            // intermediate files need no unlink first.
            ASSERT_EQ(std::rename(from.constData(), to.constData()), 0) << name.toStdString();
        }
    }

    void placeAll()
    {
        // Places the files in staging order, leaving the state that a run stopped after placing
        // all of them would leave.
        for (const Staged& file : m_staged)
            place(file.name);
    }

    void removeLeftovers()
    {
        // Each leftover path is relative to the grid folder, so "Process/survey7_1_0.pgdp" is
        // removed from under "Process".
        for (const QString& leftover : m_leftovers)
            QFile::remove(m_gridFolder + "/" + leftover);
    }

    // Grid A's files as gridFiles() saw them after its import. This is the expectation for the
    // EarlierGrid and SetAside outcomes.
    FolderSnapshot m_gridA;
    // Grid B's files as they lay in its own folder before staging. This is the expectation for the
    // NewGrid outcome.
    FolderSnapshot m_gridB;
    QString m_staging;
    std::vector<Staged> m_staged;
    // The leftovers named by the record; recordText() can add more for one case.
    QStringList m_leftovers;
};

TEST_F(StoppedRunTest, TheNextImportOfAnySurveyClearsOrFinishesWhatAStopLeft)
{
    // States which survey7 files the import of another name must leave: A's, B's, or A's together
    // with B's committed folder renamed to "survey7.set-aside".
    enum class Outcome
    {
        EarlierGrid,
        NewGrid,
        SetAside, // the earlier grid in place, the new one set aside
    };
    struct Case
    {
        const char* label;
        // Turns the scene that SetUp built into the state that a stop at one step leaves.
        std::function<void()> stop;
        Outcome outcome;
    };
    // Seen from the grid folder, this file is "../outside". One case's record names it, and it
    // must keep its text in every case.
    const QString outside = m_work.path() + "/outside";
    const Case cases[] = {
        {"made, before its marker",
         [&] {
             // The staging folder is emptied outright, marker included. Process must then no
             // longer hold it, and A stays.
             QDir(m_staging).removeRecursively();
             QDir().mkpath(m_staging);
         },
         Outcome::EarlierGrid},
        {"marked, its files still being written",
         [&] {
             // The marker is present, but there is no record and the track is missing, so the new
             // grid is not yet complete and A stays.
             QFile::remove(m_staging + "/.meshwright-replacing");
             QFile::remove(m_staging + "/survey7_track.csv");
         },
         Outcome::EarlierGrid},
        {"a staging folder holding its marker alone",
         [&] {
             // Only the marker is left at the staging folder's top. The shard folder, the mosaic,
             // the track and the record are gone.
             QDir(m_staging + "/tiles-3").removeRecursively();
             for (const char* name : {"survey7.vrt", "survey7_track.csv", ".meshwright-replacing"})
                 QFile::remove(m_staging + "/" + name);
         },
         Outcome::EarlierGrid},
        {"complete and recorded, not committed", [] {}, Outcome::EarlierGrid},
        {"committed, nothing in place", [&] { commit(); }, Outcome::NewGrid},
        {"committed, a tile and an intermediate file in place",
         [&] {
             // The tile is placed by a hard link and the intermediate file by a rename. The
             // committed folder still holds the tile's staged name but no longer holds that
             // intermediate file.
             commit();
             place("survey7_0_1.tif");
             place("survey7_0_0.pgdp");
         },
         Outcome::NewGrid},
        {"committed, a tile swapped with the earlier one's but the earlier not yet removed",
         [&] {
             commit();
             const QByteArray staged = QFile::encodeName(stagedFile("survey7_0_0.tif").path);
             const QByteArray target = QFile::encodeName(m_gridFolder + "/survey7_0_0.tif");
             // RENAME_EXCHANGE swaps the two names in one step. The grid folder then holds B's
             // tile, while the committed folder holds A's tile under the staged name, whose inode
             // no longer matches the record.
             ASSERT_EQ(renameat2(AT_FDCWD, staged.constData(), AT_FDCWD, target.constData(),
                                 RENAME_EXCHANGE),
                       0);
         },
         Outcome::NewGrid},
        {"committed, all in place, an earlier file removed",
         [&] {
             commit();
             placeAll();
             // placeAll() leaves A's tile (1, 0) in place. Removing it by hand takes the
             // replacement one step further while A's intermediate file for that tile remains.
             QFile::remove(m_gridFolder + "/survey7_1_0.tif");
         },
         Outcome::NewGrid},
        {"being removed, its record gone",
         [&] {
             commit();
             placeAll();
             removeLeftovers();
             // Removing the record after the leftovers leaves nothing but the committed folder and
             // its marker.
             QFile::remove(committed() + "/.meshwright-replacing");
         },
         Outcome::NewGrid},
        {"a committed folder holding its marker and record alone",
         [&] {
             commit();
             placeAll();
             // Only the shard folder is removed. The marker and the record stay at the committed
             // folder's top while every file is already in place.
             QDir(committed() + "/tiles-3").removeRecursively();
         },
         Outcome::NewGrid},
        {"being removed, emptied but for the folder",
         [&] {
             commit();
             placeAll();
             removeLeftovers();
             // The result is an empty committed folder with neither marker nor record.
             QDir(committed()).removeRecursively();
             QDir().mkpath(committed());
         },
         Outcome::NewGrid},
        {"being removed by an earlier build, which took the marker first",
         [&] {
             commit();
             placeAll();
             removeLeftovers();
             // With both markers gone, nothing in the committed folder says what it is, although
             // every file is placed and the leftovers are removed.
             for (const char* name : {".meshwright-replacing", ".meshwright-staging"})
                 QFile::remove(committed() + "/" + name);
         },
         Outcome::NewGrid},
        {"a staging folder being discarded by an earlier build",
         [&] {
             // The staging folder loses its markers, mosaic and track, while its shard folder
             // keeps the tiles and intermediate files. It was never committed, so A stays.
             for (const char* name : {".meshwright-staging", ".meshwright-replacing", "survey7.vrt",
                                      "survey7_track.csv"})
                 QFile::remove(m_staging + "/" + name);
         },
         Outcome::EarlierGrid},
        {"committed with its record cut short",
         [&] {
             commit();
             const std::string text = recordText();
             // Half the record's bytes lose the closing count line. The next import must then set
             // the committed folder aside and keep A.
             writeRecord(committed(), text.substr(0, text.size() / 2));
         },
         Outcome::SetAside},
        {"committed with an empty record",
         [&] {
             commit();
             // An empty record has no closing count either.
             writeRecord(committed(), "");
         },
         Outcome::SetAside},
        {"committed with a record that names a file outside the grid folder",
         [&] {
             commit();
             // A leftover that leads out of the grid folder. The committed folder is set aside,
             // and the file it names keeps "the user's".
             writeRecord(committed(), recordText({"../outside"}));
         },
         Outcome::SetAside},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The work folder is emptied at the end of each case, so the outside file must be written
        // again before each stop.
        writeFile(outside.toStdString(), "the user's");
        c.stop();

        // An import of another survey name into the folder.
        EXPECT_EQ(import(m_gridFolder, "other", kTile00), QStringList());
        const FolderSnapshot survey7 = gridFiles(m_gridFolder);
        // differences() gives an empty string where the expected snapshot and the found one agree.
        EXPECT_EQ(differences(c.outcome == Outcome::NewGrid ? m_gridB : m_gridA, survey7), "");
        // Process must hold the lock, the other survey's single intermediate file and survey7's
        // intermediate files of the grid found, and no staging or committed folder.
        QStringList expectedEntries = {"grid.lock", "other_0_0.pgdp"};
        for (const auto& entry : survey7)
            if (entry.first.startsWith("Process/"))
                expectedEntries << entry.first.mid(8);
        if (c.outcome == Outcome::SetAside) {
            expectedEntries << "survey7.set-aside";
            // The notice gives the set-aside folder's full path under Process.
            EXPECT_TRUE(m_warnings.contains("is damaged; that grid was set aside as " + process() +
                                            "/survey7.set-aside"))
                << m_warnings.toStdString();
            // It holds the new grid's staged files, untouched.
            EXPECT_TRUE(QFileInfo(process() + "/survey7.set-aside/survey7.vrt").isFile());
        }
        // entriesOf() lists entries by name, so the expectation is sorted as well.
        expectedEntries.sort();
        EXPECT_EQ(entriesOf(process()), expectedEntries);
        EXPECT_EQ(readAll(outside), "the user's");

        // The survey name is free for its own next import.
        EXPECT_EQ(import(m_gridFolder, kName, kTile01), QStringList());
        EXPECT_EQ(gridFiles(m_gridFolder).count("survey7_0_1.tif"), 1u);
        // Tile (0, 0), which both A and B had, is gone, which shows that the new grid replaced
        // whichever grid the first import left in place.
        EXPECT_EQ(gridFiles(m_gridFolder).count("survey7_0_0.tif"), 0u);

        // The next case starts from the same two grids.
        QDir(m_work.path()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(m_work.path()));
        m_staged.clear();
        SetUp();
        // A fatal failure while rebuilding ends the loop rather than running later cases on a
        // broken scene.
        if (HasFatalFailure())
            return;
    }
}

TEST_F(StoppedRunTest, AFolderInTheWayThatTheEngineDidNotMakeIsKeptAndNamed)
{
    // Folders of the engine's names that no run of it made: they hold files
    // the engine never writes.
    for (const QString& folder : {m_staging, committed()}) {
        SCOPED_TRACE(folder.toStdString());
        // Each pass leaves only one of the two names, staging or committed, as a folder with
        // neither marker nor record, holding a file the engine never writes.
        QDir(m_staging).removeRecursively();
        QDir(committed()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder + "/tiles-3"));
        writeFile((folder + "/tiles-3/notes.txt").toStdString(), "mine");
        // The import is refused. The failure names the folder and asks the user to move or delete
        // it, while the user's file and grid A stay as they were.
        const QStringList failures = import(m_gridFolder, kName, kTile01);
        ASSERT_FALSE(failures.isEmpty());
        EXPECT_TRUE(failures.join('\n').contains(folder)) << failures.join('\n').toStdString();
        EXPECT_TRUE(failures.join('\n').contains("move or delete it"));
        EXPECT_EQ(readAll(folder + "/tiles-3/notes.txt"), "mine");
        EXPECT_EQ(differences(m_gridA, gridFiles(m_gridFolder)), "");
    }
}

TEST_F(GridFolderStatesTest, ACommitThatCannotTakeItsFolderNameKeepsTheEarlierGridAndLeavesNothing)
{
    ASSERT_EQ(import(m_gridFolder, kName, kTile00 + kTile10), QStringList());
    const FolderSnapshot earlier = snapshot(m_gridFolder);
    Meshwright engine(1);
    ASSERT_TRUE(setUp(engine, m_gridFolder, kName));
    engine.grid(rawFile(kTile01));
    engine.writeShipstrack(true, QString());
    // A folder of the committed name appears while the run grids.
    const QString inTheWay = process() + "/survey7.replacing";
    ASSERT_TRUE(QDir().mkpath(inTheWay));
    writeFile((inTheWay + "/notes.txt").toStdString(), "mine");
    {
        StreamCapture errors(std::cerr);
        engine.finishGridding();
    }
    const QStringList failures = engine.runFailures();
    // There are two failures: the refused commit, and the notice that the earlier grid is kept.
    ASSERT_EQ(failures.size(), 2) << failures.join('\n').toStdString();
    EXPECT_TRUE(failures[0].contains("cannot commit")) << failures[0].toStdString();
    EXPECT_TRUE(failures[1].contains("an earlier grid of the same name is kept"));
    // The third argument leaves the folder in the way out of the comparison. Everything else in
    // the grid folder, Process included, is as it was before the run.
    EXPECT_EQ(differences(earlier, snapshot(m_gridFolder), "Process/survey7.replacing"), "");
    // The folder in the way holds just its own file, so nothing of the run was moved into it or
    // left in it.
    EXPECT_EQ(entriesOf(inTheWay), QStringList({"notes.txt"}));
}

TEST_F(GridFolderStatesTest, AProcessFolderOnAnotherFileSystemIsRefusedBeforeAnythingIsTouched)
{
    ASSERT_EQ(import(m_gridFolder, kName, kTile00 + kTile10), QStringList());
    const FolderSnapshot earlier = gridFiles(m_gridFolder);
    struct Case
    {
        const char* label;
        // Returns false when the set-up cannot be made on this machine, and the case is then
        // skipped.
        std::function<bool()> elsewhere; // false when it cannot be made here
    };
    std::unique_ptr<TmpfsMount> mount;
    // A folder under /dev/shm, which is usually a tmpfs and so lies on a file system other than
    // the work folder's.
    QTemporaryDir otherDisk(QStringLiteral("/dev/shm/gridfolderstates-XXXXXX"));
    const QString moved = m_work.path() + "/Process.kept";
    const Case cases[] = {
        {"a file system mounted on Process",
         [&] {
             // Kept in mount so that it outlives the lambda. mounted() is false when the mount
             // could not be made, for example without the right to mount.
             mount = std::make_unique<TmpfsMount>(process(), "size=1m");
             return mount->mounted();
         }},
        {"Process a link to a folder on another disk",
         [&] {
             // The real Process folder is moved aside first so that its files survive, and then a
             // link of the same name points to the other disk.
             return otherDisk.isValid() && QDir().rename(process(), moved) &&
                    QFile::link(otherDisk.path(), process());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (!c.elsewhere()) {
            std::cout << "skipped: " << c.label << " cannot be made here\n";
            continue;
        }
        const QStringList failures = import(m_gridFolder, kName, kTile01);
        ASSERT_FALSE(failures.isEmpty());
        EXPECT_TRUE(failures[0].contains("are on different file systems"))
            << failures[0].toStdString();
        // The refusal comes before anything is written. Only the lock remains in the Process
        // folder that the import was given.
        EXPECT_EQ(entriesOf(process()), QStringList({"grid.lock"}));
        // Drops the mount object, if there is one. For the link case, the link is replaced by the
        // folder that was moved aside.
        mount.reset();
        if (QFileInfo(process()).isSymLink()) {
            QFile::remove(process());
            QDir().rename(moved, process());
        }
        // A's files are unchanged under the restored Process folder.
        EXPECT_EQ(differences(earlier, gridFiles(m_gridFolder)), "");
    }
}

TEST_F(GridFolderStatesTest, ALinkInThePlaceOfTheLockFileIsNeverFollowed)
{
    ASSERT_TRUE(QDir().mkpath(process()));
    // A path that does not exist, so that creating the lock through the link would make it appear.
    const QString target = m_work.path() + "/nologin";
    ASSERT_TRUE(QFile::link(target, process() + "/grid.lock"));
    const QStringList failures = import(m_gridFolder, kName, kTile00);
    ASSERT_FALSE(failures.isEmpty());
    EXPECT_TRUE(failures[0].contains(process() + "/grid.lock is a link"))
        << failures[0].toStdString();
    // The target was never made, and the link stays as the only entry.
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_EQ(entriesOf(process()), QStringList({"grid.lock"}));
}

TEST_F(GridFolderStatesTest, ARunSetUpButNeverStartedLeavesNoStagingFolder)
{
    {
        Meshwright engine(1);
        ASSERT_TRUE(setUp(engine, m_gridFolder, kName));
        // Accepting the parameters alone makes the staging folder. The engine is destroyed at the
        // block's end without gridding or finishing.
        ASSERT_TRUE(QFileInfo(process() + "/survey7.building").isDir());
    }
    // Destroying an engine that never gridded removes its staging folder and leaves only the lock.
    EXPECT_EQ(entriesOf(process()), QStringList({"grid.lock"}));
}

// The engine runs as a user who cannot list a shard folder of its staging
// folder by the time it commits.
TEST_F(GridFolderStatesTest, AShardFolderThatCannotBeListedStopsTheCommit)
{
    const OtherUser user;
    // unusableReason() is non-empty when no other user can be used here, and the test is then
    // skipped.
    if (!user.unusableReason().isEmpty())
        GTEST_SKIP() << user.unusableReason().toStdString();
    ASSERT_EQ(import(m_gridFolder, kName, kTile00 + kTile10), QStringList());
    const FolderSnapshot earlier = gridFiles(m_gridFolder);
    // The work folder is opened to the other user and the raw file is made readable, because the
    // child process runs as that user.
    OtherUser::openToEveryone(m_work.path());
    const QString raw = rawFile(kTile00 + kTile01);
    ::chmod(QFile::encodeName(raw).constData(), 0644);
    // Loaded before fork(), so the child inherits the process-wide projection already set up.
    CProjection* projection = loadProjection(m_gridFolder);

    // gridded tells the parent that the child has counted its files, carryOn lets the child
    // finish, and report carries the child's failures back to the parent.
    int gridded[2];
    int carryOn[2];
    int report[2];
    ASSERT_EQ(pipe(gridded), 0);
    ASSERT_EQ(pipe(carryOn), 0);
    ASSERT_EQ(pipe(report), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The other user's id is used as the group id too.
        const gid_t gid = user.uid();
        // Supplementary groups are dropped first, then the group id and then the user id are
        // changed, because once the user id has changed the process may no longer change the
        // others. Exit codes 3 and 4 fail the parent's status check.
        if (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 ||
            setresuid(user.uid(), user.uid(), user.uid()) != 0)
            _exit(3);
        std::string text;
        {
            Meshwright engine(1);
            engine.setSkipDepths(0);
            engine.setProjection(projection);
            if (!engine.setGridParameters(100, 128, true, kName, 0, m_gridFolder, QString(),
                                          QString(), 0))
                _exit(4);
            engine.grid(raw);
            engine.writeShipstrack(true, QString());
            (void)!write(gridded[1], "g", 1);
            // After telling the parent through gridded that the files are counted, the child
            // blocks here until the parent writes to carryOn.
            char ignored;
            (void)!read(carryOn[0], &ignored, 1);
            engine.finishGridding();
            text = engine.runFailures().join('\n').toStdString();
        }
        (void)!write(report[1], text.data(), text.size());
        _exit(0);
    }
    // The parent closes its copies of the ends it does not use. Unless report's write end is
    // closed here, its read loop would never see end of file.
    close(gridded[1]);
    close(carryOn[0]);
    close(report[1]);
    char signal = 0;
    ASSERT_EQ(read(gridded[0], &signal, 1), 1);
    // A shard folder that the user cannot list, beside those of the run's
    // tiles.
    const QString staging = process() + "/survey7.building";
    QString shard;
    // Takes the first "tiles-N" name from 0 to 15 that the run has not made, so that the new
    // folder sits beside the run's own shard folders.
    for (int i = 0; i < 16 && shard.isEmpty(); ++i)
        if (!QFileInfo::exists(staging + QStringLiteral("/tiles-%1").arg(i)))
            shard = staging + QStringLiteral("/tiles-%1").arg(i);
    ASSERT_FALSE(shard.isEmpty());
    ASSERT_TRUE(QDir().mkpath(shard));
    // The folder belongs to the test's own user with mode 0700, so the engine, running as the
    // other user, cannot list it.
    ASSERT_EQ(::chmod(QFile::encodeName(shard).constData(), 0700), 0);
    (void)!write(carryOn[1], "c", 1);
    std::string failures;
    char buffer[4096];
    // Reads until end of file, which comes once the child has exited and its write end is closed.
    for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;)
        failures.append(buffer, std::size_t(n));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Exit status 0 comes only from a child that switched user, was accepted and reached its end.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    for (int fd : {gridded[0], carryOn[1], report[0]})
        close(fd);

    EXPECT_NE(failures.find("cannot list " + shard.toStdString()), std::string::npos) << failures;
    EXPECT_NE(failures.find("an earlier grid of the same name is kept"), std::string::npos)
        << failures;
    EXPECT_EQ(differences(earlier, gridFiles(m_gridFolder)), "");
    // The commit stopped before the rename, so no committed folder exists.
    EXPECT_FALSE(QFileInfo::exists(process() + "/survey7.replacing"));
    // What could not be removed keeps the staging folder marked, so that
    // the next run removes the rest.
    EXPECT_TRUE(QFileInfo(staging + "/.meshwright-staging").isFile());
}

} // namespace
