#include "meshwright/store/gridstaging.h"

#include "meshwright/store/outputfiles.h"
#include "meshwright/store/stagingshards.h"
#include "meshwright/sys/workerpool.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace meshwright {

namespace {

// Written first into every staging folder: only folders that hold it are
// ever removed or finished.
constexpr char kMarker[] = ".meshwright-staging";
constexpr char kRecord[] = ".meshwright-replacing";
constexpr char kStagingSuffix[] = ".building";
constexpr char kCommittedSuffix[] = ".replacing";
constexpr char kSetAsideSuffix[] = ".set-aside";

std::string systemError(const std::string& what, const std::string& path)
{
    return what + " " + path + ": " + std::strerror(errno);
}

struct Entry
{
    ino_t inode;
    unsigned char type;
};

// A folder's entries but "." and "..", by name, in the order the folder
// gives them.
bool listFolder(const std::string& folder, std::vector<std::pair<std::string, Entry>>& entries,
                std::string& error)
{
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        error = systemError("cannot list", folder);
        return false;
    }
    while (const dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            entries.emplace_back(std::move(name), Entry{entry->d_ino, entry->d_type});
    }
    ::closedir(dir);
    return true;
}

// Whether an entry of the folder open as dirFd (or of the current folder,
// for AT_FDCWD and a path) is a folder; a link is not, whatever it points to.
bool isFolderAt(int dirFd, const std::string& name, unsigned char type)
{
    if (type != DT_UNKNOWN)
        return type == DT_DIR;
    struct stat status;
    return ::fstatat(dirFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISDIR(status.st_mode);
}

// A file of a staging folder: its name, where it lies (in a shard folder or
// at the top) and its inode.
struct StagedFile
{
    std::string name;
    std::string relativePath;
    ino_t inode;
};

// Lists a staging folder's files, those of its shard folders on the pool's
// threads when there is a pool: each listing of a folder of thousands of
// names takes milliseconds.
bool listStaged(const std::string& folder, std::vector<StagedFile>& files, WorkerPool* pool,
                std::string& error)
{
    std::vector<std::pair<std::string, Entry>> top;
    if (!listFolder(folder, top, error))
        return false;
    std::vector<std::string> shards;
    for (const auto& [name, entry] : top) {
        if (isStagingShardName(name) && isFolderAt(AT_FDCWD, folder + "/" + name, entry.type))
            shards.push_back(name);
        else
            files.push_back({name, name, entry.inode});
    }
    std::vector<std::vector<StagedFile>> listed(shards.size());
    std::vector<std::string> errors(shards.size());
    const auto listShard = [&](std::size_t i) {
        std::vector<std::pair<std::string, Entry>> entries;
        if (!listFolder(folder + "/" + shards[i], entries, errors[i]))
            return;
        listed[i].reserve(entries.size());
        for (auto& [name, entry] : entries)
            listed[i].push_back({name, shards[i] + "/" + name, entry.inode});
    };
    if (pool != nullptr)
        pool->run(shards.size(), listShard, kStagingShards);
    else
        for (std::size_t i = 0; i < shards.size(); ++i)
            listShard(i);
    std::size_t total = files.size();
    for (const std::vector<StagedFile>& shard : listed)
        total += shard.size();
    files.reserve(total);
    for (std::size_t i = 0; i < shards.size(); ++i) {
        if (!errors[i].empty()) {
            error = errors[i];
            return false;
        }
        files.insert(files.end(), std::make_move_iterator(listed[i].begin()),
                     std::make_move_iterator(listed[i].end()));
    }
    return true;
}

bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The order in which staged files are moved into place; -1 for what is no
// file of a grid.
int moveOrder(const std::string& name)
{
    if (endsWith(name, ".tif"))
        return 0;
    if (endsWith(name, ".vrt"))
        return 1;
    if (endsWith(name, "_track.csv"))
        return 2;
    if (endsWith(name, ".pgdp"))
        return 3;
    return -1;
}

// One line of the record, each ended by a NUL (names may hold any other
// byte): 'G' or 'P', the inode, a blank and the name of a staged file that
// goes into the grid folder or the "Process" folder; 'R' and the path,
// relative to the grid folder, of an earlier file to remove.
struct RecordLine
{
    char kind;
    ino_t inode;
    std::string name;
    // Where the committed folder holds the file and its inode there, not
    // written in the record; no path when it is in place already.
    std::string stagedPath = {};
    ino_t stagedInode = 0;
};

// The record ends with 'E' and the number of lines before it, so that a
// record cut short, or one whose bytes never reached the disk, is known as
// damaged rather than read as a shorter list.
std::string recordText(const std::vector<RecordLine>& lines)
{
    std::string text;
    text.reserve(lines.size() * 48 + 16);
    for (const RecordLine& line : lines) {
        text += line.kind;
        if (line.kind != 'R') {
            text += std::to_string(line.inode);
            text += ' ';
        }
        text += line.name;
        text += '\0';
    }
    text += 'E';
    text += std::to_string(lines.size());
    text += '\0';
    return text;
}

// Writes the record and brings it, and the staging folder's entries, to
// the disk: the rename that follows commits the grid, and a power cut must
// not leave a committed folder whose record is lost.
bool writeRecord(const std::string& folder, const std::vector<RecordLine>& lines,
                 std::string& error)
{
    const std::string path = folder + "/" + kRecord;
    const std::string text = recordText(lines);
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = systemError("cannot write", path);
        return false;
    }
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += std::size_t(n);
    }
    const bool whole = written == text.size() && ::fsync(fd) == 0;
    if (!whole)
        error = systemError("cannot write", path);
    ::close(fd);
    if (!whole)
        return false;
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool synced = folderFd >= 0 && ::fsync(folderFd) == 0;
    if (!synced)
        error = systemError("cannot bring to the disk", folder);
    if (folderFd >= 0)
        ::close(folderFd);
    return synced;
}

// A name inside one folder, nothing that leads out of it.
bool isPlainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

bool readRecord(const std::string& path, std::vector<RecordLine>& lines)
{
    std::ifstream in(path, std::ios::binary);
    std::string line;
    bool ended = false;
    while (!ended && std::getline(in, line, '\0')) {
        if (line.empty() || in.eof())
            return false; // a line without its NUL: cut short
        RecordLine record{line[0], 0, {}};
        if (record.kind == 'E') {
            ended = line.substr(1) == std::to_string(lines.size());
            if (!ended)
                return false;
            continue;
        }
        if (record.kind == 'R') {
            record.name = line.substr(1);
        } else if (record.kind == 'G' || record.kind == 'P') {
            const std::size_t blank = line.find(' ');
            if (blank == std::string::npos)
                return false;
            try {
                record.inode = static_cast<ino_t>(std::stoull(line.substr(1, blank - 1)));
            } catch (const std::exception&) {
                return false;
            }
            record.name = line.substr(blank + 1);
        } else {
            return false;
        }
        if (!isPlainName(record.kind == 'R' && record.name.compare(0, 8, "Process/") == 0
                             ? record.name.substr(8)
                             : record.name))
            return false;
        lines.push_back(std::move(record));
    }
    // Nothing may follow the end.
    return ended && in.peek() == std::ifstream::traits_type::eof();
}

bool isFile(const std::string& path)
{
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool isMarked(const std::string& folder)
{
    return isFile(folder + "/" + kMarker);
}

// Removes what the folder open as fd holds, by name: a general recursive
// removal asks each file's status first, which doubles the cost of the tens
// of thousands of files of a wide grid. Links are removed, never followed,
// also one put where a folder was. With keepMarks, the marker and the
// record stay. False when anything is left.
bool removeEntriesAt(int fd, bool keepMarks);

// Removes the folder of that name in the folder open as parent, and what it
// holds; false when anything is left.
bool removeFolderAt(int parent, const std::string& name)
{
    const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT;
    const bool emptied = removeEntriesAt(fd, false);
    ::close(fd);
    return emptied && ::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0;
}

bool removeEntriesAt(int fd, bool keepMarks)
{
    const int listFd = ::dup(fd);
    DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (dir == nullptr) {
        if (listFd >= 0)
            ::close(listFd);
        return false;
    }
    bool emptied = true;
    std::vector<std::string> folders;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string entryName = entry->d_name;
        if (entryName == "." || entryName == "..")
            continue;
        if (keepMarks && (entryName == kMarker || entryName == kRecord))
            continue;
        if (isFolderAt(fd, entryName, entry->d_type))
            folders.push_back(entryName);
        else if (::unlinkat(fd, entryName.c_str(), 0) != 0 && errno != ENOENT)
            emptied = false;
    }
    ::closedir(dir);
    for (const std::string& folder : folders)
        emptied = removeFolderAt(fd, folder) && emptied;
    return emptied;
}

// Below this many staged files, moving them and removing the staging folder
// take less than starting threads for it.
constexpr std::size_t kFilesForThreads = 256;

// Removes a staging or committed folder so that a stop at any moment leaves
// a folder that is still marked, or an empty one: everything else goes
// first, then the record, then the marker, and the folder last. Something
// that cannot be removed keeps the marker, so the next run tries again. A
// folder of many files is removed a shard folder per thread: each removal
// waits on its folder's lock.
void removeStagingFolder(const std::string& folder, WorkerPool* pool, std::size_t files)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    if (pool != nullptr && files >= kFilesForThreads)
        pool->run(kStagingShards, [fd](std::size_t shard) {
            removeFolderAt(fd, stagingShardName(static_cast<int>(shard)));
        });
    const bool emptied = removeEntriesAt(fd, true);
    if (emptied) {
        ::unlinkat(fd, kRecord, 0);
        ::unlinkat(fd, kMarker, 0);
    }
    ::close(fd);
    if (emptied)
        ::rmdir(folder.c_str());
}

// A folder that files are placed from or into, open so that each file is
// named within it rather than by its whole path.
class PlacingFolder
{
public:
    explicit PlacingFolder(std::string path)
        : m_path(std::move(path)), m_fd(::open(m_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC))
    {
    }
    ~PlacingFolder()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    PlacingFolder(const PlacingFolder&) = delete;
    PlacingFolder& operator=(const PlacingFolder&) = delete;

    // The folder's descriptor and the name within it; the whole path when
    // the folder could not be opened.
    int fd() const { return m_fd >= 0 ? m_fd : AT_FDCWD; }
    std::string name(const std::string& name) const { return m_fd >= 0 ? name : path(name); }
    std::string path(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
    int m_fd;
};

// Puts a staged file at its place in the grid, replacing an earlier file of
// its name in one step. A rename from one folder to another takes the file
// system's lock for such renames, so that all of them wait on each other:
// the tiles are hard-linked into place, their staged names going with the
// staging folder on all threads after (removing each one as it is linked
// makes placing the tiles take longer than the rest of it), the
// intermediate files renamed, each kind on a thread of its own (27,500
// tiles with their ".pgdp" files: 0.65 s by rename alone, 0.35 s so).
bool placeFile(const PlacingFolder& from, const std::string& fromName, const PlacingFolder& to,
               const std::string& toName, ino_t inode, bool byLink, std::string& error)
{
    const std::string source = from.name(fromName);
    const std::string target = to.name(toName);
    if (byLink && ::linkat(from.fd(), source.c_str(), to.fd(), target.c_str(), 0) == 0)
        return true;
    if (!byLink &&
        ::renameat2(from.fd(), source.c_str(), to.fd(), target.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EEXIST) {
        struct stat earlier;
        // Linked by a run stopped before it removed its staging folder.
        if (::fstatat(to.fd(), target.c_str(), &earlier, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(earlier.st_mode) && earlier.st_ino == inode)
            return true;
    }
    // An earlier file of the name, or a file system without hard links or
    // without renames that refuse to replace: the plain replacement.
    return renameFile(from.path(fromName), to.path(toName), error);
}

// Step 4, with the record's lines, each with where the committed folder
// holds its file; with a pool, the tiles and the intermediate files are
// placed side by side.
QStringList placeCommitted(const std::string& committed, const std::string& gridFolder,
                           const std::vector<RecordLine>& lines, WorkerPool* pool,
                           std::size_t stagedFiles)
{
    const PlacingFolder staged(committed);
    const PlacingFolder grid(gridFolder);
    const PlacingFolder process(gridFolder + "/Process");
    constexpr std::size_t kLanes = 2;
    // The tiles in lane 0 and the intermediate files in lane 1; what else
    // goes into the grid folder after the tiles, in the record's order: the
    // mosaic, which lists them, then the track.
    std::vector<const RecordLine*> lanes[kLanes + 1];
    for (const RecordLine& line : lines) {
        if (line.kind == 'R')
            continue;
        const bool tile = line.kind == 'G' && endsWith(line.name, ".tif");
        lanes[line.kind == 'P' ? 1 : tile ? 0 : kLanes].push_back(&line);
    }
    QStringList laneFailures[kLanes + 1];
    const auto placeLane = [&](std::size_t lane) {
        std::string error;
        for (const RecordLine* line : lanes[lane]) {
            if (line->stagedPath.empty())
                continue; // in place already
            if (line->stagedInode != line->inode) {
                // The earlier file, swapped out by a move that was stopped
                // before it could remove it.
                ::unlink(staged.path(line->stagedPath).c_str());
                continue;
            }
            const bool intermediate = line->kind == 'P';
            if (!placeFile(staged, line->stagedPath, intermediate ? process : grid, line->name,
                           line->inode, !intermediate, error))
                laneFailures[lane] << QString::fromStdString(error);
        }
    };
    if (pool != nullptr && stagedFiles >= kFilesForThreads)
        pool->run(kLanes, placeLane);
    else
        for (std::size_t lane = 0; lane < kLanes; ++lane)
            placeLane(lane);
    placeLane(kLanes);
    QStringList failures;
    for (const QStringList& laneFailure : laneFailures)
        failures << laneFailure;
    // The earlier grid's own files go only once all of the new one is in
    // place: until then the folder holds them beside what was placed.
    if (!failures.isEmpty()) {
        failures << QString::fromStdString(
            "the new grid is not wholly in place: the rest of it waits in " + committed +
            ", and the next import into the grid folder puts it in place; until then the grid "
            "folder holds the new grid's files that could be placed and the earlier grid's "
            "others");
        return failures;
    }
    for (const RecordLine& line : lines) {
        const std::string path = gridFolder + "/" + line.name;
        if (line.kind == 'R' && ::unlink(path.c_str()) != 0 && errno != ENOENT)
            failures << QString::fromStdString(
                systemError("cannot remove the earlier grid's file", path));
    }
    if (failures.isEmpty())
        removeStagingFolder(committed, pool, stagedFiles);
    return failures;
}

// A committed folder whose record cannot be read is moved out of the way,
// under a name that no run takes up again, so that it never blocks the
// survey name; what it holds stays for the user to look at or delete.
std::string setAside(const std::string& committed)
{
    const std::string stem = committed.substr(0, committed.size() - std::strlen(kCommittedSuffix));
    for (int attempt = 1; attempt <= 100; ++attempt) {
        const std::string target =
            stem + kSetAsideSuffix + (attempt == 1 ? std::string() : "-" + std::to_string(attempt));
        if (::renameat2(AT_FDCWD, committed.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) ==
            0)
            return target;
        if (errno != EEXIST)
            break;
    }
    return {};
}

// Step 4, for a committed folder that a stopped run left; a damaged record
// sets the folder aside, with a note of where it went.
QStringList rollForward(const std::string& committed, const std::string& gridFolder,
                        QStringList& notes)
{
    std::vector<RecordLine> lines;
    if (!readRecord(committed + "/" + kRecord, lines)) {
        const std::string damaged =
            committed + ": the record of the grid that replaces the earlier one is damaged";
        const std::string setAsideAs = setAside(committed);
        if (setAsideAs.empty())
            return {QString::fromStdString(
                systemError(damaged + ", and it cannot be set aside", committed))};
        notes << QString::fromStdString(
            damaged + "; that grid was set aside as " + setAsideAs +
            " (delete it when it is not needed), and the grid folder may hold files of both "
            "grids of that name until the survey is imported again");
        return {};
    }
    std::vector<StagedFile> files;
    std::string error;
    if (!listStaged(committed, files, nullptr, error))
        return {QString::fromStdString(error)};
    std::map<std::string, const StagedFile*> present;
    for (const StagedFile& file : files)
        present[file.name] = &file;
    for (RecordLine& line : lines) {
        const auto found = present.find(line.name);
        if (line.kind != 'R' && found != present.end()) {
            line.stagedPath = found->second->relativePath;
            line.stagedInode = found->second->inode;
        }
    }
    return placeCommitted(committed, gridFolder, lines, nullptr, files.size());
}

bool exists(const std::string& path)
{
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0;
}

// Whether a folder of a staging or committed name, without its marker, is
// what a stopped removal of one left: nothing at all (the folder outlived
// its marker, or lost its marker as it was made), or, as an earlier build
// removed the marker first, only shard folders that hold nothing but the
// grid's tile files.
bool isRemovalLeftover(const std::string& folder, const std::string& surveyName)
{
    std::vector<std::pair<std::string, Entry>> entries;
    std::string error;
    if (!listFolder(folder, entries, error))
        return false;
    for (const auto& [name, entry] : entries) {
        const std::string shard = folder + "/" + name;
        if (!isStagingShardName(name) || !isFolderAt(AT_FDCWD, shard, entry.type))
            return false;
        std::vector<std::pair<std::string, Entry>> files;
        if (!listFolder(shard, files, error))
            return false;
        for (const auto& [fileName, file] : files) {
            if (isFolderAt(AT_FDCWD, shard + "/" + fileName, file.type) ||
                (!tileOfFileName(surveyName, fileName, ".tif") &&
                 !tileOfFileName(surveyName, fileName, ".pgdp")))
                return false;
        }
    }
    return true;
}

} // namespace

bool startStaging(const GridFolderFiles& files, std::string& error)
{
    const std::string folder = nativePath(files.stagingFolder());
    // A committed grid of this name that is still there could not be put in
    // place, and this grid could not be committed after it: say so before
    // anything is gridded.
    const std::string committed = nativePath(files.committedFolder());
    if (exists(committed)) {
        error = isMarked(committed)
                    ? committed + " holds an earlier grid of this name that could not be put "
                                  "wholly in place (see the messages before); it is kept, and "
                                  "the survey can be imported again once it is in place"
                    : committed + " is in the way of the grid and was not made by the engine: "
                                  "move or delete it";
        return false;
    }
    if (::mkdir(folder.c_str(), 0777) != 0) {
        error = systemError("cannot make the staging folder", folder);
        if (errno == EEXIST)
            error += " (it was not made by the engine: move or delete it)";
        return false;
    }
    const std::string marker = folder + "/" + kMarker;
    const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = systemError("cannot write", marker);
        ::rmdir(folder.c_str());
        return false;
    }
    ::close(fd);
    return true;
}

void discardStaging(const GridFolderFiles& files)
{
    const std::string folder = nativePath(files.stagingFolder());
    if (isMarked(folder))
        removeStagingFolder(folder, nullptr, 0);
}

bool placesWithinOneFileSystem(const QString& gridFolder, std::string& error)
{
    const std::string grid = nativePath(gridFolder);
    const std::string process = grid + "/Process";
    struct statx gridStatus;
    struct statx processStatus;
    if (::statx(AT_FDCWD, grid.c_str(), 0, STATX_MNT_ID, &gridStatus) != 0) {
        error = systemError("cannot read", grid);
        return false;
    }
    if (::statx(AT_FDCWD, process.c_str(), 0, STATX_MNT_ID, &processStatus) != 0) {
        error = systemError("cannot read", process);
        return false;
    }
    // A file moves from one folder to another in one step only within one
    // mount of one file system.
    const bool sameDevice = gridStatus.stx_dev_major == processStatus.stx_dev_major &&
                            gridStatus.stx_dev_minor == processStatus.stx_dev_minor;
    const bool sameMount = (gridStatus.stx_mask & processStatus.stx_mask & STATX_MNT_ID) == 0 ||
                           gridStatus.stx_mnt_id == processStatus.stx_mnt_id;
    if (sameDevice && sameMount)
        return true;
    error = "the grid folder " + grid + " and its folder " + process +
            " are on different file systems, so the grid's files cannot be moved into place: "
            "make Process a plain folder of the grid folder";
    return false;
}

CommitResult commitStaging(const GridFolderFiles& files, const QStringList& leftovers,
                           WorkerPool& pool, QStringList& failures)
{
    const std::string staging = nativePath(files.stagingFolder());
    const std::string committed = nativePath(files.committedFolder());
    std::vector<StagedFile> staged;
    std::string error;
    if (!placesWithinOneFileSystem(files.gridFolder(), error) ||
        !listStaged(staging, staged, &pool, error)) {
        failures << QString::fromStdString(error);
        return CommitResult::NotCommitted;
    }
    std::vector<RecordLine> byOrder[4];
    for (StagedFile& file : staged) {
        const int order = moveOrder(file.name);
        if (order >= 0)
            byOrder[order].push_back({order == 3 ? 'P' : 'G', file.inode, std::move(file.name),
                                      std::move(file.relativePath), file.inode});
    }
    std::vector<RecordLine> lines;
    lines.reserve(staged.size() + std::size_t(leftovers.size()));
    for (std::vector<RecordLine>& ordered : byOrder)
        lines.insert(lines.end(), std::make_move_iterator(ordered.begin()),
                     std::make_move_iterator(ordered.end()));
    for (const QString& leftover : leftovers)
        lines.push_back({'R', 0, nativePath(leftover)});
    if (!writeRecord(staging, lines, error)) {
        failures << QString::fromStdString(error);
        return CommitResult::NotCommitted;
    }
    if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, committed.c_str(), RENAME_NOREPLACE) !=
        0) {
        failures << QString::fromStdString(systemError("cannot commit", staging));
        return CommitResult::NotCommitted;
    }
    // The folder holds what was listed, by the same relative paths.
    const QStringList rolled =
        placeCommitted(committed, nativePath(files.gridFolder()), lines, &pool, staged.size());
    failures << rolled;
    return rolled.isEmpty() ? CommitResult::Committed : CommitResult::CommittedWithFailures;
}

RecoveryReport recoverGridFolder(const QString& gridFolder)
{
    const std::string grid = nativePath(gridFolder);
    const std::string process = grid + "/Process";
    std::vector<std::pair<std::string, Entry>> entries;
    std::string error;
    RecoveryReport report;
    if (!listFolder(process, entries, error)) {
        report.failures << QString::fromStdString(error);
        return report;
    }
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    // Of a folder known to be one.
    const auto leftOf = [&](const std::string& name, const char* suffix) {
        const std::string folder = process + "/" + name;
        return !isMarked(folder) &&
               isRemovalLeftover(folder, name.substr(0, name.size() - std::strlen(suffix)));
    };
    // Committed grids first: a staging folder of the same name may wait for
    // its commit.
    for (const auto& [name, entry] : entries) {
        const std::string folder = process + "/" + name;
        if (!endsWith(name, kCommittedSuffix) || !isFolderAt(AT_FDCWD, folder, entry.type))
            continue;
        if (isMarked(folder) && isFile(folder + "/" + kRecord))
            report.failures << rollForward(folder, grid, report.notes);
        else if (isMarked(folder) || leftOf(name, kCommittedSuffix))
            // Its files were all in place: it was being removed (the record
            // goes just before the marker).
            removeStagingFolder(folder, nullptr, 0);
    }
    for (const auto& [name, entry] : entries) {
        const std::string folder = process + "/" + name;
        if (endsWith(name, kStagingSuffix) && isFolderAt(AT_FDCWD, folder, entry.type) &&
            (isMarked(folder) || leftOf(name, kStagingSuffix)))
            removeStagingFolder(folder, nullptr, 0);
    }
    return report;
}

} // namespace meshwright
