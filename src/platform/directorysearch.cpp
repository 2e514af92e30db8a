#include "platform/directorysearch.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

namespace zendel::platform {

DirectorySearch::DirectorySearch(const std::string& folder, const std::string& pattern)
    : m_folder(folder), m_pattern(pattern), m_dir(opendir(folder.c_str()))
{
}

DirectorySearch::~DirectorySearch()
{
    if (m_dir)
        closedir(static_cast<DIR*>(m_dir));
}

bool DirectorySearch::next(DirectoryEntry& entry)
{
    if (!m_dir)
        return false;
    while (const dirent* found = readdir(static_cast<DIR*>(m_dir))) {
        const std::string name = found->d_name;
        // File names on this platform are case-sensitive, so the pattern is
        // too: a name listed always leads back to the same file.
        if (fnmatch(m_pattern.c_str(), name.c_str(), FNM_PERIOD) != 0)
            continue;
        bool isFolder = found->d_type == DT_DIR;
        if (found->d_type == DT_UNKNOWN || found->d_type == DT_LNK) {
            struct stat info;
            const std::string path = m_folder + "/" + name;
            isFolder = stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
        }
        entry.name = name;
        entry.isFolder = isFolder;
        return true;
    }
    return false;
}

} // namespace zendel::platform
