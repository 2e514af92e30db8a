#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace meshwright {

// An anonymous temporary file for data that does not fit in memory; it goes
// when the object does. Plain C streams, so that it can be used from any
// thread.
class ScratchFile
{
public:
    // False, with the reason in error(), when no file could be made or the
    // bytes could not all be written.
    bool write(const void* data, std::size_t size);
    // Puts every byte written so far in the file, for reading it back.
    bool finishWriting();
    // Reads what was written at offset, once finishWriting() has been
    // called; may be called from several threads at once. False, with the
    // reason in error, when the bytes cannot be read.
    bool readAt(std::uint64_t offset, void* data, std::size_t size, std::string& error) const;

    const std::string& error() const { return m_error; }

private:
    struct Closer
    {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    bool fail(const char* what);

    std::unique_ptr<std::FILE, Closer> m_file;
    std::string m_error;
};

} // namespace meshwright
