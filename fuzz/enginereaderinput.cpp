#include "enginereaderinput.h"

#include "meshwright/grid/cellcollector.h"
#include "meshwright/grid/filegridder.h"
#include "meshwright/store/trackspool.h"

#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <proj.h>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace zendel::fuzz {

namespace {

// What a plain walk of the datagrams finds, written from the format alone:
// each datagram begins with its 32-bit little-endian length (the length
// field included) and the next begins right after it.
struct PlainWalk
{
    // False when the walk ends inside a datagram.
    bool whole = true;
    // Position datagrams with bit 0 of their status byte set.
    std::size_t marked = 0;
    // The marked positions that are a place on the globe, in file order, as
    // (latitude, longitude).
    std::vector<std::pair<double, double>> usable;
};

// The longest datagram whose fields are looked at; longer ones are passed
// over.
constexpr std::uint64_t kLongestExamined = 366456;

// A byte of the datagram that starts at `start`; bytes past its end read as
// zero.
unsigned byteOf(const std::string& bytes, std::uint64_t start, std::uint64_t length,
                std::uint64_t offset)
{
    return offset < length ? static_cast<unsigned char>(bytes[start + offset]) : 0u;
}

std::uint64_t littleEndian(const std::string& bytes, std::uint64_t start, std::uint64_t length,
                           std::uint64_t offset, int width)
{
    std::uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = value << 8 | byteOf(bytes, start, length, offset + std::uint64_t(i));
    return value;
}

double doubleOf(const std::string& bytes, std::uint64_t start, std::uint64_t length,
                std::uint64_t offset)
{
    const std::uint64_t bits = littleEndian(bytes, start, length, offset, 8);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

PlainWalk walkDatagrams(const std::string& bytes)
{
    PlainWalk walk;
    const std::uint64_t size = bytes.size();
    std::uint64_t start = 0;
    while (start < size) {
        // A length field cut short, a length too small to hold itself, or a
        // datagram, however long, that runs past the end of the file.
        if (size - start < 4) {
            walk.whole = false;
            break;
        }
        const std::uint64_t length = littleEndian(bytes, start, 4, 0, 4);
        if (length < 4 || length > size - start) {
            walk.whole = false;
            break;
        }
        const bool positionType =
            byteOf(bytes, start, length, 4) == '#' && byteOf(bytes, start, length, 5) == 'S' &&
            byteOf(bytes, start, length, 6) == 'P' && byteOf(bytes, start, length, 7) == 'O';
        if (length <= kLongestExamined && positionType && (byteOf(bytes, start, length, 24) & 1)) {
            ++walk.marked;
            const double latitude = doubleOf(bytes, start, length, 40);
            const double longitude = doubleOf(bytes, start, length, 48);
            // NaN fails every comparison and so is no place either.
            if (latitude >= -90.0 && latitude <= 90.0 && longitude >= -180.0 && longitude <= 180.0)
                walk.usable.emplace_back(latitude, longitude);
        }
        start += length;
    }
    return walk;
}

// The transformation the engine gets: a plain scaling of longitude and
// latitude by a power of two, so that every usable position lands exactly on
// a value the oracle knows, and none is left out by the projection.
constexpr double kScale = 1048576.0;
constexpr int kCellSize = 100;
constexpr int kCellsPerSide = 128;

// A track line as the engine writes it: easting and northing with two
// decimals, rounded half away from zero.
std::string trackLine(double latitude, double longitude)
{
    std::string line;
    for (const double value : {longitude * kScale, latitude * kScale}) {
        const long long hundredths = std::llround(value * 100.0);
        const unsigned long long magnitude =
            hundredths < 0 ? 0ULL - static_cast<unsigned long long>(hundredths)
                           : static_cast<unsigned long long>(hundredths);
        char text[48];
        std::snprintf(text, sizeof text, "%s%llu.%02llu", hundredths < 0 ? "-" : "",
                      magnitude / 100, magnitude % 100);
        if (!line.empty())
            line += ',';
        line += text;
    }
    return line;
}

struct Harness
{
    QTemporaryDir folder{QDir::tempPath() + "/enginereader-fuzz-XXXXXX"};
    PJ_CONTEXT* context = proj_context_create();
    PJ* transformation = proj_create(context, "+proj=affine +s11=1048576 +s22=1048576");
    std::size_t counted = 0;
    meshwright::CellCollector cells{
        kCellSize, kCellsPerSide,
        [this](const meshwright::TileIndex&, const meshwright::TileCells& tile) {
            counted += tile.count;
        }};
    // Kept from input to input, as the engine keeps it from file to file.
    meshwright::FileGridder gridder;

    ~Harness()
    {
        proj_destroy(transformation);
        proj_context_destroy(context);
    }

    std::string path(const char* name) const { return folder.filePath(name).toStdString(); }
};

Harness& harness()
{
    // Its folder goes at the end of the process, with what is left in it.
    static Harness instance;
    return instance;
}

std::vector<std::string> linesOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Grids the file that holds the bytes and compares with the plain walk.
std::string checkFile(const std::string& input, const std::string& bytes)
{
    Harness& run = harness();
    if (run.transformation == nullptr)
        return "PROJ cannot build the scaling transformation";

    const std::string pending = run.path("track.csv.tmp");
    const std::string written = run.path("track.csv");
    std::remove(pending.c_str());
    meshwright::TrackSpool track;
    track.start(pending);
    run.counted = 0;
    const QString inputPath = QString::fromStdString(input);
    const meshwright::FileGridResult result =
        run.gridder.gridFile(inputPath, meshwright::FileGridder::isLargeFile(inputPath),
                             run.transformation, run.cells, track);
    std::vector<std::string> lines;
    if (result.ok) {
        run.cells.flush();
        if (track.writeCsv(QString::fromStdString(written), false, false) < 0)
            return "cannot write the track " + written;
        lines = linesOf(written);
    } else {
        run.cells.discard();
    }
    track.reset();
    std::remove(pending.c_str());
    std::remove(written.c_str());

    const PlainWalk walk = walkDatagrams(bytes);
    std::ostringstream fault;
    if (result.ok != walk.whole) {
        fault << "engine reader: file " << (result.ok ? "read whole" : "refused (") << result.reason
              << (result.ok ? "" : ")")
              << ", plain walk: " << (walk.whole ? "whole" : "ends inside a datagram");
        return fault.str();
    }
    if (!result.ok) {
        if (result.reason.empty())
            return "engine reader: file refused without a reason";
        return std::string();
    }
    if (run.counted != walk.usable.size() || lines.size() != walk.usable.size() ||
        result.unprojected != walk.marked - walk.usable.size()) {
        fault << "engine reader: counted " << run.counted << " with " << lines.size()
              << " track lines and left out " << result.unprojected
              << "; plain walk: " << walk.usable.size() << " usable of " << walk.marked
              << " marked";
        return fault.str();
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string expected = trackLine(walk.usable[i].first, walk.usable[i].second);
        if (lines[i] != expected) {
            fault << "engine reader: position " << i << " is \"" << lines[i] << "\", plain walk: \""
                  << expected << "\"";
            return fault.str();
        }
    }
    return std::string();
}

// Datagrams that carry no position, to put around an input.
std::string fillerDatagram(std::uint32_t length)
{
    std::string bytes(length, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
    bytes.replace(4, 4, "FILL");
    // The rest reads, from any offset of four, as datagrams of length 4, so
    // that a long datagram of the input that ends in here leads somewhere.
    for (std::size_t i = 8; i + 4 <= bytes.size(); i += 4)
        bytes[i] = 4;
    return bytes;
}

// Filler datagrams of `size` bytes in all, at least 8.
std::string fillers(std::size_t size)
{
    constexpr std::uint32_t kFillerLength = 65536;
    constexpr std::size_t kShortest = 8;
    std::string bytes;
    while (size - bytes.size() > kFillerLength + kShortest)
        bytes += fillerDatagram(kFillerLength);
    bytes += fillerDatagram(std::uint32_t(size - bytes.size()));
    return bytes;
}

// A file of a few kilobytes is read in one piece. The reader of a large file
// reads blocks of 1 MiB: a large file that holds the input so that the first
// block ends halfway through it, with fillers before and behind it, has the
// input's datagrams cut by a block's end and its long ones passed over by
// moving the file position. Only the window around the input changes from
// input to input; the rest of the file is written once.
class LargeFile
{
public:
    static constexpr std::size_t kBlock = std::size_t(1) << 20;
    // Room for the longest datagram that is passed over, and then some.
    static constexpr std::size_t kBehind = std::size_t(400) << 10;

    explicit LargeFile(std::string path) : m_path(std::move(path)) {}

    // False when the input is too large to be placed so.
    bool fits(std::size_t size) const { return halfWindow(size) + 8 <= kBlock; }

    // The file's bytes, with the input in place; empty when they cannot be
    // written.
    const std::string& place(const std::string& input)
    {
        const std::size_t half = halfWindow(input.size());
        const std::size_t begin = kBlock - half;
        const std::size_t before = half - input.size() / 2;
        std::string window = fillerDatagram(std::uint32_t(before)) + input;
        window += fillerDatagram(std::uint32_t(2 * half - window.size()));
        if (half != m_half) {
            m_image = fillers(begin) + window + fillers(kBehind);
            m_half = half;
            if (!writeAt(0, m_image, true))
                m_image.clear();
        } else {
            m_image.replace(begin, window.size(), window);
            if (!writeAt(begin, window, false))
                m_image.clear();
        }
        if (m_image.empty())
            m_half = 0;
        return m_image;
    }

    const std::string& path() const { return m_path; }

private:
    // Room of at least 8 bytes of filler on either side of the input.
    static std::size_t halfWindow(std::size_t size)
    {
        constexpr std::size_t kHalfWindow = 8192;
        return std::max(kHalfWindow, (size + 1) / 2 + 8);
    }

    bool writeAt(std::size_t offset, const std::string& bytes, bool whole) const
    {
        const int fd =
            ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (whole ? O_TRUNC : 0), 0666);
        if (fd < 0)
            return false;
        const bool ok =
            ::pwrite(fd, bytes.data(), bytes.size(), off_t(offset)) == ssize_t(bytes.size());
        return ::close(fd) == 0 && ok;
    }

    std::string m_path;
    std::string m_image;
    std::size_t m_half = 0;
};

} // namespace

std::string checkEngineReaderInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string input = harness().path("input.zendel");
    {
        std::ofstream out(input, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush())
            return "cannot write " + input;
    }
    std::string fault = checkFile(input, bytes);
    if (!fault.empty())
        return "as the whole file: " + fault;

    static LargeFile large(harness().path("large.zendel"));
    if (large.fits(size)) {
        const std::string& image = large.place(bytes);
        if (image.empty())
            return "cannot write " + large.path();
        fault = checkFile(large.path(), image);
        if (!fault.empty())
            return "across a block of a large file: " + fault;
    }
    return std::string();
}

} // namespace zendel::fuzz
