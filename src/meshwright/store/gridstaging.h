#pragma once

#include "meshwright/store/gridfolderfiles.h"
#include "meshwright/sys/workerpool.h"

#include <QString>
#include <QStringList>
#include <string>

namespace meshwright {

// A new grid is made whole in a staging folder of its own in the "Process"
// folder, and only then takes the earlier grid's place:
//
// 1. The staging folder "NAME.building" is made and marked as the engine's
//    before anything else is written into it.
// 2. The run writes every file of the grid in it: intermediate files and
//    tiles in its shard folders (stagingshards.h), track and mosaic at its
//    top. Nothing of the earlier grid is touched.
// 3. Once all of it is written, a record is added: the staged files with
//    their inode numbers, and the earlier grid's files that the new grid
//    does not replace. Renaming the folder to "NAME.replacing" is the one
//    step that makes the new grid the grid.
// 4. The staged files are put into place, each replacing the earlier file
//    of its name in one step (tiles, mosaic, track; intermediate files); a
//    tile of a new name is linked, its staged name going with the folder.
//    The recorded leftovers are removed, and then the folder.
//
// A run stopped before step 3 leaves a staging folder that the next run
// removes; one stopped in step 4 leaves a committed folder that the next run
// finishes. A staged file whose inode is not the recorded one is an earlier
// file that a move swapped out just before it was stopped. The record and
// the staging folder reach the disk before the rename, and a folder is
// removed with its marker last, so that a run stopped at any moment, or a
// machine that stops, leaves nothing that a later run cannot clear or
// finish.

// Step 1; false, with the reason, when the folder cannot be made.
bool startStaging(const GridFolderFiles& files, std::string& error);
// Removes the staging folder of a grid that is not complete.
void discardStaging(const GridFolderFiles& files);

enum class CommitResult
{
    // The earlier grid is as it was.
    NotCommitted,
    // The new grid is the grid, but some of it could not be moved into place
    // or some leftover removed: the next run into the folder goes on with it.
    CommittedWithFailures,
    Committed,
};

// Steps 3 and 4, with the leftovers relative to the grid folder, a large
// grid's files on the pool's threads; what went wrong is appended to
// failures.
CommitResult commitStaging(const GridFolderFiles& files, const QStringList& leftovers,
                           WorkerPool& pool, QStringList& failures);

// Whether files can be moved from the grid folder's "Process" folder into
// the grid folder in one step: false, with the reason, when the two are on
// different file systems (or mounts).
bool placesWithinOneFileSystem(const QString& gridFolder, std::string& error);

struct RecoveryReport
{
    // What could not be done.
    QStringList failures;
    // What was done that the user should know of.
    QStringList notes;
};

// Finishes the replacements that runs committed but did not complete, and
// removes the staging folders of runs that did not complete, of any survey
// name in the grid folder. Only while the folder's lock is held.
RecoveryReport recoverGridFolder(const QString& gridFolder);

} // namespace meshwright
