#include "meshwright/store/gridstaging.h"

#include "meshwright/store/outputfiles.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <dirent.h>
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

std::string systemError(const std::string& what, const std::string& path)
{
    return what + " " + path + ": " + std::strerror(errno);
}

struct Entry
{
    ino_t inode;
    unsigned char type;
};

bool listFolder(const std::string& folder, std::map<std::string, Entry>& entries,
                std::string& error)
{
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        error = systemError("cannot list", folder);
        return false;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            entries[name] = {entry->d_ino, entry->d_type};
    }
    ::closedir(dir);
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
};

bool writeRecord(const std::string& path, const std::vector<RecordLine>& lines, std::string& error)
{
    std::string text;
    for (const RecordLine& line : lines) {
        text += line.kind;
        if (line.kind != 'R')
            text += std::to_string(line.inode) + " ";
        text += line.name;
        text += '\0';
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out) {
        error = systemError("cannot write", path);
        return false;
    }
    return true;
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
    while (std::getline(in, line, '\0')) {
        if (line.empty())
            return false;
        RecordLine record{line[0], 0, {}};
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
    return in.eof();
}

bool isMarked(const std::string& folder)
{
    struct stat marker;
    return ::lstat((folder + "/" + kMarker).c_str(), &marker) == 0 && S_ISREG(marker.st_mode);
}

void removeFolder(const std::string& folder)
{
    QDir(QFile::decodeName(folder.c_str())).removeRecursively();
}

// Step 4, for a committed folder of the grid folder.
QStringList rollForward(const std::string& committed, const std::string& gridFolder)
{
    QStringList failures;
    auto failure = [&failures](const std::string& text) {
        failures << QString::fromStdString(text);
    };
    std::vector<RecordLine> lines;
    if (!readRecord(committed + "/" + kRecord, lines)) {
        failure(committed + ": the record of the grid that replaces the earlier one is damaged");
        return failures;
    }
    std::map<std::string, Entry> present;
    std::string error;
    if (!listFolder(committed, present, error)) {
        failure(error);
        return failures;
    }
    const std::string processFolder = gridFolder + "/Process";
    for (const RecordLine& line : lines) {
        if (line.kind == 'R')
            continue;
        const auto found = present.find(line.name);
        if (found == present.end())
            continue; // in place already
        const std::string from = committed + "/" + line.name;
        if (found->second.inode != line.inode) {
            // The earlier file, swapped out by a move that was stopped
            // before it could remove it.
            ::unlink(from.c_str());
            continue;
        }
        const std::string to = (line.kind == 'P' ? processFolder : gridFolder) + "/" + line.name;
        if (!renameFile(from, to, error))
            failure(error);
    }
    for (const RecordLine& line : lines) {
        const std::string path = gridFolder + "/" + line.name;
        if (line.kind == 'R' && ::unlink(path.c_str()) != 0 && errno != ENOENT)
            failure(systemError("cannot remove the earlier grid's file", path));
    }
    if (failures.isEmpty())
        removeFolder(committed);
    return failures;
}

} // namespace

bool startStaging(const GridFolderFiles& files, std::string& error)
{
    const std::string folder = nativePath(files.stagingFolder());
    if (::mkdir(folder.c_str(), 0777) != 0) {
        error = systemError("cannot make the staging folder", folder);
        return false;
    }
    const std::string marker = folder + "/" + kMarker;
    std::ofstream out(marker, std::ios::binary | std::ios::trunc);
    out.close();
    if (!out) {
        error = systemError("cannot write", marker);
        ::rmdir(folder.c_str());
        return false;
    }
    return true;
}

void discardStaging(const GridFolderFiles& files)
{
    const std::string folder = nativePath(files.stagingFolder());
    if (isMarked(folder))
        removeFolder(folder);
}

CommitResult commitStaging(const GridFolderFiles& files, const QStringList& leftovers,
                           QStringList& failures)
{
    const std::string staging = nativePath(files.stagingFolder());
    const std::string committed = nativePath(files.committedFolder());
    std::map<std::string, Entry> staged;
    std::string error;
    if (!listFolder(staging, staged, error)) {
        failures << QString::fromStdString(error);
        return CommitResult::NotCommitted;
    }
    std::vector<RecordLine> lines;
    for (int order = 0; order <= 3; ++order) {
        for (const auto& [name, entry] : staged) {
            if (moveOrder(name) == order)
                lines.push_back({order == 3 ? 'P' : 'G', entry.inode, name});
        }
    }
    for (const QString& leftover : leftovers)
        lines.push_back({'R', 0, nativePath(leftover)});
    if (!writeRecord(staging + "/" + kRecord, lines, error)) {
        failures << QString::fromStdString(error);
        return CommitResult::NotCommitted;
    }
    if (::rename(staging.c_str(), committed.c_str()) != 0) {
        failures << QString::fromStdString(systemError("cannot commit", staging));
        return CommitResult::NotCommitted;
    }
    const QStringList rolled = rollForward(committed, nativePath(files.gridFolder()));
    failures << rolled;
    return rolled.isEmpty() ? CommitResult::Committed : CommitResult::CommittedWithFailures;
}

QStringList recoverGridFolder(const QString& gridFolder)
{
    const std::string grid = nativePath(gridFolder);
    const std::string process = grid + "/Process";
    std::map<std::string, Entry> entries;
    std::string error;
    if (!listFolder(process, entries, error))
        return {QString::fromStdString(error)};
    QStringList failures;
    // Committed grids first: a staging folder of the same name may wait for
    // its commit.
    for (const auto& [name, entry] : entries) {
        const std::string folder = process + "/" + name;
        if (entry.type != DT_UNKNOWN && entry.type != DT_DIR)
            continue;
        if (endsWith(name, kCommittedSuffix) && isMarked(folder))
            failures << rollForward(folder, grid);
    }
    for (const auto& [name, entry] : entries) {
        const std::string folder = process + "/" + name;
        if (entry.type != DT_UNKNOWN && entry.type != DT_DIR)
            continue;
        if (endsWith(name, kStagingSuffix) && isMarked(folder))
            removeFolder(folder);
    }
    return failures;
}

} // namespace meshwright
