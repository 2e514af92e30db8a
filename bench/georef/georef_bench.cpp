// Times CUTMUtil::readPosFromFile on a large raw file of small datagrams whose
// first usable position lies near the end, against a plain sequential read of
// the same file. Usage: georef_bench [folder] [megabytes, default 512] [runs, default 5]
#include "georef/cutmutil.h"
#include "support/rawdata.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace zendel::testsupport;
using Clock = std::chrono::steady_clock;

namespace {

// The one usable position is written with these values, and positionRead demands exactly them
// back, so a reader that stops at an earlier, unusable position fails the run.
constexpr double kLatitude = 63.4305;
constexpr double kLongitude = 10.3951;

// The written file's size and datagram count, used for the mean datagram size and the MB/s
// figures.
struct RawFileStats
{
    std::uint64_t bytes = 0;
    std::uint64_t datagrams = 0;
};

// Small datagrams of a few sizes, with unusable positions among them and the
// first usable one in the last megabyte.
RawFileStats writeRawFile(const std::string& path, std::uint64_t targetBytes)
{
    // Ten sizes and four types, picked with i % 10 and i % 4, so the pattern of plain datagrams
    // repeats every 20.
    static const std::uint32_t sizes[] = {64, 132, 96, 208, 72, 160, 88, 244, 56, 120};
    static const char* const types[] = {"DPTH", "ATTI", "CLCK", "HDNG"};
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    RawFileStats stats;
    std::string chunk;
    // The first datagram starting at or past this offset carries the usable position; with 512 MB
    // that offset is 511 MB.
    const std::uint64_t positionAt = targetBytes - (1u << 20);
    bool positionWritten = false;
    for (std::uint64_t i = 0; stats.bytes < targetBytes; ++i) {
        std::string bytes;
        // Tested before the i % 37 branch, so the usable position is written even when i is a
        // multiple of 37. It is written only once.
        if (!positionWritten && stats.bytes >= positionAt) {
            bytes = positionDatagram(kLatitude, kLongitude, 1);
            positionWritten = true;
        } else if (i % 37 == 0) {
            // Every 37th datagram is a position with third argument 0; these are the unusable
            // positions the reader must skip.
            bytes = positionDatagram(1, 2, 0);
        } else {
            bytes = datagram(sizes[i % 10], types[i % 4]);
        }
        chunk += bytes;
        stats.bytes += bytes.size();
        ++stats.datagrams;
        // Writes in blocks of about 8 MB. The loop stops after the first datagram that reaches
        // targetBytes, so the file can be longer than the target by less than one datagram.
        if (chunk.size() >= (8u << 20)) {
            out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
            chunk.clear();
        }
    }
    out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    out.close();
    // Tested after close, so a failed final flush is caught as well; without the file no timing
    // means anything, so the process exits.
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
    return stats;
}

// Drops the file's pages from the page cache, so that the next read comes
// from the disk.
void evict(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd >= 0) {
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

// Times open, reading the whole file in 1 MB blocks, and close, in seconds; a read error ends the
// loop just as end of file does.
double plainRead(const std::string& path)
{
    std::vector<char> block(1u << 20);
    const Clock::time_point start = Clock::now();
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        std::perror("open");
        std::exit(1);
    }
    while (::read(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Any result other than the written position exits with status 1, so timings are printed only for
// correct reads.
double positionRead(const QString& path)
{
    double latitude = -1;
    double longitude = -1;
    const Clock::time_point start = Clock::now();
    const bool found = CUTMUtil().readPosFromFile(path, latitude, longitude);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!found || latitude != kLatitude || longitude != kLongitude) {
        std::fprintf(stderr, "reader gave %d %.6f %.6f\n", found, latitude, longitude);
        std::exit(1);
    }
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir temporary;
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temporary.path();
    // Shifted by 20 into bytes: 512 gives 536870912.
    const std::uint64_t megabytes = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 512;
    // Kept at 1 or more, so each 1e300 start value is replaced by a measured time.
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    const QString path = QDir(folder).filePath("georef_bench.zendel");

    const RawFileStats stats = writeRawFile(path.toStdString(), megabytes << 20);
    std::printf("raw file: %llu bytes, %llu datagrams (mean %.1f bytes)\n",
                static_cast<unsigned long long>(stats.bytes),
                static_cast<unsigned long long>(stats.datagrams),
                double(stats.bytes) / double(stats.datagrams));

    struct Timing
    {
        double plain = 1e300;
        double reader = 1e300;
    };
    // Warm: both read from the page cache, where the walk's own cost shows
    // most. Cold: the file's pages are dropped before every timed read.
    Timing warm;
    Timing cold;
    // One untimed read, so the warm runs start with the file's pages in the page cache.
    plainRead(path.toStdString());
    for (int run = 0; run < runs; ++run) {
        warm.plain = std::min(warm.plain, plainRead(path.toStdString()));
        warm.reader = std::min(warm.reader, positionRead(path));
    }
    // evict before each timed read, so both the plain read and the reader start from the disk.
    for (int run = 0; run < runs; ++run) {
        evict(path.toStdString());
        cold.plain = std::min(cold.plain, plainRead(path.toStdString()));
        evict(path.toStdString());
        cold.reader = std::min(cold.reader, positionRead(path));
    }
    // Removed here because a folder given on the command line is not temporary.
    QFile::remove(path);

    for (const auto& [name, timing] : {std::pair<const char*, Timing>{"page cache", warm},
                                       std::pair<const char*, Timing>{"from disk", cold}}) {
        std::printf("%s, best of %d runs:\n", name, runs);
        // MB/s is bytes / seconds / 1e6: 536870912 bytes in 0.5 s print 1074 MB/s. A ratio above 1
        // means the reader is slower than the plain read.
        std::printf("  plain sequential read: %.3f s (%.0f MB/s)\n", timing.plain,
                    double(stats.bytes) / timing.plain / 1e6);
        std::printf("  readPosFromFile:       %.3f s (%.0f MB/s)\n", timing.reader,
                    double(stats.bytes) / timing.reader / 1e6);
        std::printf("  ratio: %.2f (target <= 1.3)\n", timing.reader / timing.plain);
    }
    return 0;
}
