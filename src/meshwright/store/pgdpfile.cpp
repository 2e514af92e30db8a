/*
 * Writes and reads a tile's intermediate file. appendPgdpCells adds (cell, count) pairs behind a
 * 32-byte header that it writes only into an empty file. truncatePgdpFile undoes one append, using
 * the size that call reported. addPgdpTile checks the header against the one the same geometry and
 * index give, then sums the pairs into counts; readPgdpTile is that on freshly zeroed counts and
 * blocks. pgdpHeader builds the header byte for byte, so writer and reader compare the same bytes
 * on any host.
 */
#include "meshwright/store/pgdpfile.h"

#include <QtEndian>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace meshwright {

namespace {

constexpr char kPgdpMagic[4] = {'P', 'G', 'D', 'P'};
constexpr std::uint32_t kPgdpVersion = 2;
constexpr std::size_t kPgdpHeaderSize = 32;
// The largest sum a cell may reach; a pair that would carry a cell past it is refused.
constexpr std::uint32_t kMaxCellCount = std::numeric_limits<std::uint32_t>::max();

struct PgdpHeader
{
    unsigned char bytes[kPgdpHeaderSize];
};

// Little-endian fields at fixed offsets in a zeroed buffer; the reader compares all 32 bytes, so a
// file with any other field value is refused.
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

// Closes the descriptor on every return path, the early error returns included; -1 means nothing
// to close.
struct FdCloser
{
    int fd;
    ~FdCloser()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

bool writeAll(int fd, const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        // A write interrupted by a signal is retried, a short write goes on from where it stopped,
        // and a return of 0 or another error gives up.
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace

bool appendPgdpCells(const std::string& path, const TileGeometry& geometry, const TileIndex& index,
                     bool fresh, const std::vector<CellRun>& runs, std::int64_t& sizeBefore,
                     std::string& error)
{
    sizeBefore = 0;
    // A fresh file is opened with O_EXCL so that it is a new one; otherwise O_APPEND puts every
    // write at the file's end as it is then.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (fresh ? O_EXCL : O_APPEND);
    FdCloser file{::open(path.c_str(), flags, 0666)};
    // A fresh tile gets a file of its own: truncating one that is there in
    // place would change it under every other name it has.
    if (file.fd < 0 && fresh && errno == EEXIST) {
        if (::unlink(path.c_str()) != 0) {
            error = systemError("cannot replace", path);
            return false;
        }
        file.fd = ::open(path.c_str(), flags, 0666);
    }
    if (file.fd < 0) {
        error = systemError("cannot open", path);
        return false;
    }
    if (!fresh) {
        struct stat status
        {
        };
        if (::fstat(file.fd, &status) != 0) {
            error = systemError("cannot open", path);
            return false;
        }
        sizeBefore = status.st_size;
    }
    bool ok = true;
    // An existing file that is still empty gets the header too, as a fresh one does.
    if (sizeBefore == 0) {
        const PgdpHeader header = pgdpHeader(geometry, index);
        ok = writeAll(file.fd, header.bytes, kPgdpHeaderSize);
    }
    for (const CellRun& run : runs) {
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
        ok = ok && writeAll(file.fd, run.cells, run.count * sizeof(CellCount));
#else
        std::vector<CellCount> littleEndian(run.cells, run.cells + run.count);
        // Each pair is two uint32, so 2 * count words are swapped in a copy, leaving the caller's
        // cells as they are.
        qToLittleEndian<quint32>(littleEndian.data(), qsizetype(2 * run.count),
                                 littleEndian.data());
        ok = ok && writeAll(file.fd, littleEndian.data(), run.count * sizeof(CellCount));
#endif
    }
    if (!ok)
        error = systemError("cannot write", path);
    return ok;
}

bool truncatePgdpFile(const std::string& path, std::int64_t size, std::string& error)
{
    // A size of 0 means the file held nothing before the append, so it is removed rather than cut
    // to an empty file.
    const bool ok = size > 0 ? ::truncate(path.c_str(), size) == 0 : std::remove(path.c_str()) == 0;
    if (!ok)
        error = systemError("cannot undo the append to", path);
    return ok;
}

bool readPgdpTile(const std::string& path, const TileGeometry& geometry, const TileIndex& index,
                  TileCounts& counts, std::string& error)
{
    // One count per cell, N by N, multiplied in size_t so that N squared cannot overflow int.
    counts.assign(std::size_t(geometry.noCells) * geometry.noCells, 0u);
    CountedBlocks blocks(geometry.noCells, geometry.noCells);
    return addPgdpTile(path, geometry, index, counts, blocks, error);
}

bool addPgdpTile(const std::string& path, const TileGeometry& geometry, const TileIndex& index,
                 TileCounts& counts, CountedBlocks& blocks, std::string& error)
{
    struct Closer
    {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    const std::unique_ptr<std::FILE, Closer> file(std::fopen(path.c_str(), "rbe"));
    if (!file) {
        error = systemError("cannot open", path);
        return false;
    }
    const PgdpHeader expected = pgdpHeader(geometry, index);
    PgdpHeader header{};
    if (std::fread(header.bytes, 1, kPgdpHeaderSize, file.get()) != kPgdpHeaderSize ||
        std::memcmp(header.bytes, expected.bytes, kPgdpHeaderSize) != 0) {
        error = path + " is not the intermediate file of this tile";
        return false;
    }
    const std::size_t cellsPerTile = static_cast<std::size_t>(geometry.noCells) * geometry.noCells;
    CellCount pairs[4096];
    for (;;) {
        // Reads up to 4096 pairs at a time; a read that fills the buffer is always whole pairs, so
        // only the last, short read can end inside one.
        const std::size_t bytes = std::fread(pairs, 1, sizeof pairs, file.get());
        if (bytes % sizeof(CellCount) != 0) {
            error = path + " ends inside a cell";
            return false;
        }
        const std::size_t got = bytes / sizeof(CellCount);
        qFromLittleEndian<quint32>(pairs, qsizetype(2 * got), pairs);
        for (std::size_t i = 0; i < got; ++i) {
            if (pairs[i].cell >= cellsPerTile) {
                error = path + " names a cell outside the tile";
                return false;
            }
            // A pair is written only for a cell that positions fell in, so
            // a count of 0 is damage; a sum past 32 bits would wrap to a
            // wrong count, which no tile may show.
            if (pairs[i].count == 0) {
                error = path + " is damaged: it holds a cell with a count of 0";
                return false;
            }
            const std::uint32_t before = counts[pairs[i].cell];
            // Written as a subtraction so that the check itself cannot wrap: with before at
            // 4,294,967,290, a count of 5 passes and one of 6 is refused.
            if (pairs[i].count > kMaxCellCount - before) {
                error = path + " holds more positions in one cell than a tile can count (" +
                        std::to_string(kMaxCellCount) + ")";
                return false;
            }
            counts[pairs[i].cell] = before + pairs[i].count;
            // Counts start at 0, so before is 0 only at a cell's first pair, and each cell is
            // marked once.
            if (before == 0)
                blocks.markFirstCount(pairs[i].cell);
        }
        // A short read means end of file or an error; ferror below tells the two apart.
        if (bytes < sizeof pairs)
            break;
    }
    if (std::ferror(file.get())) {
        error = systemError("cannot read", path);
        return false;
    }
    return true;
}

} // namespace meshwright
