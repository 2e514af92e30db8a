// Times a batch import of at least 1 GB of raw files against reading the same
// files once (cat to /dev/null), and prints both and their ratio.
//
//   batchimport_bench [FOLDER] [MEGABYTES]
//
// The raw files are written into a temporary folder below FOLDER (default: the
// system's temporary folder) and removed at the end. The survey is an area
// survey: lines 2 km long and 50 m apart, run back and forth over a 2 km by
// 2 km box, a fix every metre, each fix followed by a 2 KB depth datagram,
// about what a multibeam echo sounder records between two fixes.
#include "support/datafolder.h"
#include "support/programrun.h"
#include "support/rawdata.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <unistd.h>

using namespace zendel::testsupport;

namespace {

constexpr int kFiles = 8;
constexpr std::uint32_t kDepthDatagramLength = 2048;
constexpr qint64 kFixesPerLine = 2000;
constexpr qint64 kLinesInBox = 40;
constexpr double kLatitudeStep = 0.000009; // about 1 m
constexpr double kLineSpacing = 0.00087;   // about 50 m at 59 degrees north

qint64 writeSurvey(const QString& folder, qint64 totalBytes)
{
    const std::string depth = datagram(kDepthDatagramLength, "DPTH");
    const qint64 bytesPerFile = totalBytes / kFiles;
    qint64 written = 0;
    for (int file = 0; file < kFiles; ++file) {
        const QString path =
            QString("%1/line%2.zendel").arg(folder).arg(file + 1, 2, 10, QChar('0'));
        std::ofstream out(path.toStdString(), std::ios::binary);
        std::string block;
        qint64 fileBytes = 0;
        for (qint64 fix = 0; fileBytes < bytesPerFile; ++fix) {
            const qint64 line = fix / kFixesPerLine + qint64(file) * 7;
            const qint64 along = fix % kFixesPerLine;
            const qint64 step = line % 2 == 0 ? along : kFixesPerLine - 1 - along;
            block += positionDatagram(58.9 + kLatitudeStep * double(step),
                                      5.2 + kLineSpacing * double(line % kLinesInBox));
            block += depth;
            if (block.size() > (1 << 20)) {
                out.write(block.data(), std::streamsize(block.size()));
                fileBytes += qint64(block.size());
                block.clear();
            }
        }
        out.write(block.data(), std::streamsize(block.size()));
        fileBytes += qint64(block.size());
        if (!out) {
            std::cerr << "cannot write " << path.toStdString() << "\n";
            return -1;
        }
        written += fileBytes;
    }
    return written;
}

double secondsOf(const QString& program, const QStringList& arguments, const QString& folder,
                 const QProcessEnvironment& environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    process.waitForFinished(-1);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::cerr << program.toStdString() << " failed\n";
        return -1;
    }
    return seconds;
}

// Drops the files' pages from the page cache, so that the next read comes
// from the disk.
void evict(const QStringList& files)
{
    for (const QString& file : files) {
        const int fd = ::open(file.toLocal8Bit().constData(), O_RDONLY);
        if (fd >= 0) {
            ::fdatasync(fd);
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            ::close(fd);
        }
    }
}

struct Timing
{
    double catSeconds = 1e9;
    double importSeconds = 1e9;
};

Timing bestOf(int rounds, bool fromDisk, const QStringList& rawFiles, const QString& folder,
              const QProcessEnvironment& environment)
{
    Timing best;
    for (int round = 0; round < rounds; ++round) {
        if (fromDisk)
            evict(rawFiles);
        best.catSeconds =
            std::min(best.catSeconds, secondsOf("cat", rawFiles, folder, environment));
        QDir(folder + "/grids").removeRecursively();
        if (fromDisk)
            evict(rawFiles);
        best.importSeconds =
            std::min(best.importSeconds,
                     secondsOf(programPath(), {"-d", "raw", "-o", "grids/Bench", "-s", "100"},
                               folder, environment));
    }
    return best;
}

void print(const char* title, const Timing& timing)
{
    std::printf("%s, best of 3 runs:\n", title);
    std::printf("  cat > /dev/null:   %.3f s\n", timing.catSeconds);
    std::printf("  batch import:      %.3f s\n", timing.importSeconds);
    std::printf("  ratio:             %.2f (target: at most 2)\n",
                timing.importSeconds / timing.catSeconds);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QString base = argc > 1 ? QString(argv[1]) : QDir::tempPath();
    const qint64 megabytes = argc > 2 ? QString(argv[2]).toLongLong() : 1024;

    QTemporaryDir work(base + "/zendel-bench-XXXXXX");
    TestDataFolder data(TestDataFolder::Logging::FileOnly);
    if (!work.isValid() || !data.isValid()) {
        std::cerr << "cannot make temporary folders\n";
        return 1;
    }
    QDir(work.path()).mkpath("raw");
    std::cout << "Writing " << megabytes << " MB of raw files in " << kFiles << " files...\n";
    const qint64 bytes = writeSurvey(work.filePath("raw"), megabytes * 1024 * 1024);
    if (bytes < 0)
        return 1;

    const QProcessEnvironment environment = environmentWithProgramData(data.root());
    QStringList rawFiles;
    for (const QString& name : QDir(work.filePath("raw")).entryList({"*.zendel"}, QDir::Files))
        rawFiles << work.filePath("raw/" + name);

    const Timing cached = bestOf(3, false, rawFiles, work.path(), environment);
    const Timing fromDisk = bestOf(3, true, rawFiles, work.path(), environment);
    if (cached.catSeconds < 0 || cached.importSeconds < 0 || fromDisk.catSeconds < 0 ||
        fromDisk.importSeconds < 0)
        return 1;

    std::printf("raw data: %.1f MB in %d files\n", double(bytes) / (1024 * 1024), kFiles);
    print("files in the page cache", cached);
    print("files read from disk", fromDisk);
    return 0;
}
