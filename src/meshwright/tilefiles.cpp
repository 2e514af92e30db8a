/*
 * Writes and reads the files of a tile. The binary intermediate file is a fixed 32-byte header,
 * checked on reading against the geometry and index it should have, followed by the noCells²
 * counts as little-endian 32-bit words. The ASCII grid has an ncols/nrows header and rows from
 * north to south. The ASCII grid and text files are written to path plus .tmp and then renamed
 * over path through renameFile; the binary tile is written in place. Every function reports
 * failure as false, with a message in error that includes strerror where the system sets errno.
 */
#include "meshwright/tilefiles.h"

#include "platform/filereplace.h"

#include <QFile>
#include <QtEndian>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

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

// Magic at byte 0, version at 4, cell size at 8, cell count at 12, then the tile's x and y as
// 64-bit values at 16 and 24, all little-endian; these fill all 32 bytes, so readPgdpTile can
// compare headers byte for byte.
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
    // A 64-bit integer takes at most 20 characters with its sign, so 24 always suffice.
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

// "-9999 " for each cell of the widest row, for copying runs of empty cells.
constexpr char kNoDataCell[] = "-9999 ";
constexpr std::size_t kNoDataCellSize = sizeof kNoDataCell - 1;

const std::string& noDataRun()
{
    // Built once, on first use, as a function-local static: 512 copies make 3072 bytes.
    static const std::string run = [] {
        std::string text;
        for (int cell = 0; cell < 512; ++cell)
            text += kNoDataCell;
        return text;
    }();
    return run;
}

// Writes one row of cells, west to east, and returns the end of the text.
char* appendAsciiRow(char* out, const std::uint32_t* cells, std::int64_t count)
{
    const std::string& run = noDataRun();
    std::int64_t column = 0;
    while (column < count) {
        // Empty cells are gathered into a run and copied from the prepared text in pieces, e.g.
        // 1300 empty cells are 7800 bytes: 3072, 3072, then 1656.
        if (cells[column] == 0) {
            std::int64_t last = column + 1;
            while (last < count && cells[last] == 0)
                ++last;
            for (auto size = static_cast<std::size_t>(last - column) * kNoDataCellSize; size > 0;) {
                const std::size_t piece = std::min(size, run.size());
                std::memcpy(out, run.data(), piece);
                out += piece;
                size -= piece;
            }
            column = last;
        } else {
            // A 32-bit count has at most 10 digits, so out + 10 bounds the conversion.
            out = std::to_chars(out, out + 10, cells[column]).ptr;
            *out++ = ' ';
            ++column;
        }
    }
    // Every cell ends with a blank, and the row's last blank becomes the line end; count must be
    // at least 1.
    out[-1] = '\n';
    return out;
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
    // Checked after close, so errors that show only when the buffer is flushed are caught too.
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
    // e.g. name survey, tile (-3, 12) and suffix .pgdp give survey_-3_12.pgdp.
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
    // On a little-endian host the counts go out as they are; otherwise a swapped copy is written.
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
    // Sized first, so the read fills it directly. A short file leaves the stream failed and is
    // reported like a wrong header.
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
    // The tile's width in ground units; tile x = -2 with 1000 cells of 5 gives xllcorner -10000.
    const std::int64_t tileSize = noCells * geometry.cellSize;
    std::string header;
    appendHeaderLine(header, "ncols", noCells);
    appendHeaderLine(header, "nrows", noCells);
    appendHeaderLine(header, "xllcorner", index.x * tileSize);
    appendHeaderLine(header, "yllcorner", index.y * tileSize);
    appendHeaderLine(header, "cellsize", geometry.cellSize);
    appendHeaderLine(header, "NODATA_value", kNoData);

    const std::string temporary = path + ".tmp";
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) {
        error = systemError("cannot open", temporary);
        return false;
    }
    out.write(header.data(), static_cast<std::streamsize>(header.size()));
    // Rows are built in a buffer that stays in the cache and goes out in
    // large writes; every cell is followed by a blank, the row's last by the
    // line end.
    constexpr std::size_t kBufferSize = std::size_t(1) << 16;
    constexpr std::size_t kMaxCellText = 11; // "4294967295 "
    // A row takes at most 11 bytes a cell, and the buffer holds at least one whole row, e.g. 8192
    // cells need 90112 bytes, more than 64 KiB.
    const std::size_t maxRowText = static_cast<std::size_t>(noCells) * kMaxCellText;
    std::vector<char> buffer(std::max(kBufferSize, maxRowText));
    char* const begin = buffer.data();
    char* end = begin;
    // Rows go from the highest index, the north, down to row 0, and the loop stops once the stream
    // fails.
    for (std::int64_t row = noCells - 1; row >= 0 && out; --row) {
        // The buffer goes out only when the next row might not fit, so writes stay close to the
        // buffer's size.
        if (static_cast<std::size_t>(begin + buffer.size() - end) < maxRowText) {
            out.write(begin, end - begin);
            end = begin;
        }
        end = appendAsciiRow(end, counts.data() + row * noCells, noCells);
    }
    out.write(begin, end - begin);
    out.close();
    if (!out) {
        error = systemError("cannot write", temporary);
        return false;
    }
    if (!renameFile(temporary, path, error)) {
        // The temporary is removed, so no .tmp is left beside path.
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

bool writeTextFile(const std::string& path, const std::string& text, std::string& error)
{
    return saveAtomically(path, text, error);
}

bool renameFile(const std::string& from, const std::string& to, std::string& error)
{
    return zendel::platform::replaceFile(from, to, error);
}

} // namespace meshwright
