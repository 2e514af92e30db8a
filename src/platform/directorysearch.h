#pragma once

#include <string>

namespace zendel::platform {

// One entry found by a directory search.
struct DirectoryEntry
{
    std::string name;
    bool isFolder = false;
};

// Lists the entries of one folder that match a "*.ext" style pattern, in the
// order the directory gives them. A search that cannot start (no folder, no
// match) yields nothing. The search ends when the object goes.
class DirectorySearch
{
public:
    DirectorySearch(const std::string& folder, const std::string& pattern);
    ~DirectorySearch();
    DirectorySearch(const DirectorySearch&) = delete;
    DirectorySearch& operator=(const DirectorySearch&) = delete;

    // Gives the next matching entry; false when there is none left.
    bool next(DirectoryEntry& entry);

private:
    std::string m_folder;
    std::string m_pattern;
    void* m_dir = nullptr;
};

} // namespace zendel::platform
