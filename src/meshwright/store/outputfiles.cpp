/*
 * Builds and parses tile file names and writes output files. writeBytes writes a whole file
 * through a standard stream. writeTextFile writes under a ".tmp" name and then moves that into
 * place with renameFile, which hands the step to the platform's replaceFile. tileOfFileName reads
 * the two numbers back and accepts a name only when tileFileName re-forms it exactly.
 */
#include "meshwright/store/outputfiles.h"

#include "platform/filereplace.h"

#include <QFile>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace meshwright {

namespace {

std::string systemError(const char* what, const std::string& path)
{
    // Reads errno when called, so it must come straight after the call that failed, before
    // anything else can change errno.
    return std::string(what) + " " + path + ": " + std::strerror(errno);
}

} // namespace

bool writeBytes(const std::string& path, const char* data, std::size_t size, std::string& error)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        error = systemError("cannot open", path);
        return false;
    }
    out.write(data, static_cast<std::streamsize>(size));
    // Closing flushes the stream, so a write that fails only when flushed is still caught by the
    // check below.
    out.close();
    if (!out) {
        error = systemError("cannot write", path);
        return false;
    }
    return true;
}

std::string nativePath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

namespace {

// Reads a signed decimal at at and moves at past it; no digits, or a value past int64, gives
// nullopt and leaves at where it was.
std::optional<std::int64_t> leadingNumber(const char*& at, const char* end)
{
    std::int64_t value = 0;
    const std::from_chars_result result = std::from_chars(at, end, value);
    if (result.ec != std::errc() || result.ptr == at)
        return std::nullopt;
    at = result.ptr;
    return value;
}

} // namespace

std::optional<TileIndex> tileOfFileName(const std::string& name, const std::string& fileName,
                                        const char* suffix)
{
    const std::string stem = name + "_";
    if (fileName.compare(0, stem.size(), stem) != 0)
        return std::nullopt;
    const char* at = fileName.data() + stem.size();
    const char* end = fileName.data() + fileName.size();
    const std::optional<std::int64_t> x = leadingNumber(at, end);
    if (!x || at == end || *at++ != '_')
        return std::nullopt;
    const std::optional<std::int64_t> y = leadingNumber(at, end);
    if (!y)
        return std::nullopt;
    const TileIndex index{*x, *y};
    // The round trip rejects what parsing alone accepts: "survey_03_12.tif" reads as 3 and 12 but
    // re-forms as "survey_3_12.tif", and a wrong suffix never matches.
    if (tileFileName(name, index, suffix) != fileName)
        return std::nullopt;
    return index;
}

std::string tileFileName(const std::string& name, const TileIndex& index, const char* suffix)
{
    return name + "_" + std::to_string(index.x) + "_" + std::to_string(index.y) + suffix;
}

// No fsync: syncing each file would cost more than all the rest of a run.
bool writeTextFile(const std::string& path, const std::string& text, std::string& error)
{
    const std::string temporary = path + ".tmp";
    if (!writeBytes(temporary, text.data(), text.size(), error) ||
        !renameFile(temporary, path, error)) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

bool renameFile(const std::string& from, const std::string& to, std::string& error)
{
    return zendel::platform::replaceFile(from, to, error);
}

} // namespace meshwright
