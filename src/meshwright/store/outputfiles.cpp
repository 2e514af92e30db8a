#include "meshwright/store/outputfiles.h"

#include "platform/filereplace.h"

#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace meshwright {

namespace {

std::string systemError(const char* what, const std::string& path)
{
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
