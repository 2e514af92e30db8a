#include "tilefiles.h"

#include <QFile>
#include <QtEndian>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace meshwright {

namespace {

constexpr char kPgdpMagic[4] = {'P', 'G', 'D', 'P'};
constexpr std::uint32_t kPgdpVersion = 1;
constexpr std::size_t kPgdpHeaderSize = 32;
constexpr int kNoData = -9999;

struct PgdpHeader
{
    unsigned char bytes[kPgdpHeaderSize];
};

PgdpHeader pgdpHeader(const TileGeometry& geometry, const TileIndex& index)
{
    PgdpHeader header{};
    std::memcpy(header.bytes, kPgdpMagic, sizeof kPgdpMagic);
    qToLittleEndian<quint32>(kPgdpVersion, header.bytes + 4);
    qToLittleEndian<qint32>(geometry.cellSize, header.bytes + 8);
    qToLittleEndian<qint32>(geometry.noCells, header.bytes + 12);
    qToLittleEndian<qint64>(index.x, header.bytes + 16);
    qToLittleEndian<qint64>(index.y, header.bytes + 24);
    return header;
}

std::string systemError(const char* what, const std::string& path)
{
    return std::string(what) + " " + path + ": " + std::strerror(errno);
}

// std::to_chars ignores the locale, so a decimal comma cannot creep in.
template <typename T> void appendNumber(std::string& text, T value)
{
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    text.append(buffer, result.ptr);
}

void appendHeaderLine(std::string& text, const char* key, std::int64_t value)
{
    text.append(key);
    text.push_back(' ');
    appendNumber(text, value);
    text.push_back('\n');
}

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

// No fsync: syncing each file would cost more than all the rest of a run.
bool saveAtomically(const std::string& path, const std::string& bytes, std::string& error)
{
    const std::string temporary = path + ".tmp";
    if (!writeBytes(temporary, bytes.data(), bytes.size(), error))
        return false;
    if (!renameFile(temporary, path, error)) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace

std::string nativePath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

std::string tileFileName(const std::string& name, const TileIndex& index, const char* suffix)
{
    return name + "_" + std::to_string(index.x) + "_" + std::to_string(index.y) + suffix;
}

bool writePgdpTile(const std::string& path, const TileGeometry& geometry, const TileIndex& index,
                   const TileCounts& counts, std::string& error)
{
    const PgdpHeader header = pgdpHeader(geometry, index);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        error = systemError("cannot open", path);
        return false;
    }
    out.write(reinterpret_cast<const char*>(header.bytes), kPgdpHeaderSize);
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    const TileCounts& littleEndian = counts;
#else
    TileCounts littleEndian(counts.size());
    qToLittleEndian<quint32>(counts.data(), static_cast<qsizetype>(counts.size()),
                             littleEndian.data());
#endif
    out.write(reinterpret_cast<const char*>(littleEndian.data()),
              static_cast<std::streamsize>(littleEndian.size() * sizeof(std::uint32_t)));
    out.close();
    if (!out) {
        error = systemError("cannot write", path);
        return false;
    }
    return true;
}

bool readPgdpTile(const std::string& path, const TileGeometry& geometry, const TileIndex& index,
                  TileCounts& counts, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = systemError("cannot open", path);
        return false;
    }
    const PgdpHeader expected = pgdpHeader(geometry, index);
    PgdpHeader header{};
    counts.resize(static_cast<std::size_t>(geometry.noCells) * geometry.noCells);
    in.read(reinterpret_cast<char*>(header.bytes), kPgdpHeaderSize);
    in.read(reinterpret_cast<char*>(counts.data()),
            static_cast<std::streamsize>(counts.size() * sizeof(std::uint32_t)));
    if (!in || std::memcmp(header.bytes, expected.bytes, kPgdpHeaderSize) != 0) {
        error = path + " is not the intermediate file of this tile";
        return false;
    }
    qFromLittleEndian<quint32>(counts.data(), static_cast<qsizetype>(counts.size()), counts.data());
    return true;
}

bool writeAsciiGridTile(const std::string& path, const TileGeometry& geometry,
                        const TileIndex& index, const TileCounts& counts, std::string& error)
{
    const std::int64_t noCells = geometry.noCells;
    const std::int64_t tileSize = noCells * geometry.cellSize;
    std::string text;
    // Five characters and a separator for most cells.
    text.reserve(static_cast<std::size_t>(noCells * noCells * 6 + 200));
    appendHeaderLine(text, "ncols", noCells);
    appendHeaderLine(text, "nrows", noCells);
    appendHeaderLine(text, "xllcorner", index.x * tileSize);
    appendHeaderLine(text, "yllcorner", index.y * tileSize);
    appendHeaderLine(text, "cellsize", geometry.cellSize);
    appendHeaderLine(text, "NODATA_value", kNoData);
    for (std::int64_t row = noCells - 1; row >= 0; --row) {
        const std::uint32_t* cells = counts.data() + row * noCells;
        for (std::int64_t column = 0; column < noCells; ++column) {
            if (column > 0)
                text.push_back(' ');
            if (cells[column] == 0)
                appendNumber(text, kNoData);
            else
                appendNumber(text, cells[column]);
        }
        text.push_back('\n');
    }
    return saveAtomically(path, text, error);
}

bool writeTextFile(const std::string& path, const std::string& text, std::string& error)
{
    return saveAtomically(path, text, error);
}

bool renameFile(const std::string& from, const std::string& to, std::string& error)
{
    std::error_code renameError;
    std::filesystem::rename(from, to, renameError);
    if (renameError) {
        error = "cannot rename " + from + " to " + to + ": " + renameError.message();
        return false;
    }
    return true;
}

} // namespace meshwright
