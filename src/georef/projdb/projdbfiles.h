#pragma once

#include <cstdint>
#include <string>

namespace zendel::projdb {

// The bytes of a whole file, in memory that SQLite may take over.
class FileBytes
{
public:
    FileBytes() = default;
    ~FileBytes();
    FileBytes(FileBytes&& other) noexcept;
    FileBytes& operator=(FileBytes&& other) = delete;
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;

    unsigned char* data() const { return m_data; }
    std::int64_t size() const { return m_size; }
    // Hands the memory, allocated with sqlite3_malloc64, to the caller.
    unsigned char* release();

private:
    friend FileBytes readWholeFile(const std::string& path);
    unsigned char* m_data = nullptr;
    std::int64_t m_size = 0;
};

// Raises, with the reason, when the file cannot be read.
FileBytes readWholeFile(const std::string& path);

// Writes the bytes beside the destination under a name of its own and gives
// them the destination's name in one rename, so that a file linked to the old
// destination keeps the old bytes; on failure the destination stays as it
// was and nothing is left beside it. Raises with the reason, a full disk
// named as such.
void replaceWithBytes(const std::string& destination, const unsigned char* bytes,
                      std::int64_t size);

// Removes what a run that was killed while writing left beside the
// destination; a file that a running writer holds stays.
void removeStrays(const std::string& destination);

} // namespace zendel::projdb
