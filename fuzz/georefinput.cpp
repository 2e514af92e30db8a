/*
 * Writes each input to a file in a folder of the run's own and reads it twice, through the
 * engine's position reader with standard output captured and through the projection's set-up
 * reader. Each reading is compared with a plain reading of the same bytes: the position by result,
 * exact coordinate bits and printed text, the set-up by its source and target strings. inputPath
 * is called before the projection object is first used, so the folder is already set as
 * "ProgramData" then.
 */
#include "georefinput.h"

#include "georef/cprojection.h"
#include "georef/cutmutil.h"
#include "georef/datagramwalk.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

namespace zendel::fuzz {

namespace {

// Both readings start their coordinates from this value, so a reading that finds no position
// leaves it in place on either side.
constexpr double kUntouched = -1.0;

// The defaults are a success with no position and no text, which is what reaching the end on a
// datagram boundary returns.
struct PositionOutcome
{
    bool result = true;
    double latitude = kUntouched;
    double longitude = kUntouched;
    std::string output;
};

// The raw reader as the format describes it: each datagram is read whole into
// one zero-filled buffer, and over-long ones are passed over by position.
PositionOutcome plainPositionRead(const std::string& bytes)
{
    const std::uint64_t size = bytes.size();
    const std::uint32_t bufferSize = zendel::georef::kMaxDatagramLength;
    // Kept between inputs and zero outside its first `dirty` bytes.
    static std::vector<unsigned char> buffer(bufferSize);
    static std::size_t dirty = 0;
    std::uint64_t pos = 0;
    for (;;) {
        // Also reached when an over-long datagram's skip moves pos past the end, which then counts
        // as success.
        if (pos >= size)
            return {};
        // Only what the previous datagram wrote is cleared, so every byte past the current
        // datagram reads as zero, as in a short "#SPO" datagram's coordinate fields.
        std::fill(buffer.begin(), buffer.begin() + dirty, 0);
        dirty = 4;
        const std::uint64_t lengthBytes = std::min<std::uint64_t>(4, size - pos);
        std::memcpy(buffer.data(), bytes.data() + pos, lengthBytes);
        pos += lengthBytes;
        if (lengthBytes < 4)
            return {false, kUntouched, kUntouched,
                    "Error <utmauto> handling: Parsing raw data file to find position failed.\n"};
        const std::uint32_t length = std::uint32_t(buffer[0]) | std::uint32_t(buffer[1]) << 8 |
                                     std::uint32_t(buffer[2]) << 16 |
                                     std::uint32_t(buffer[3]) << 24;
        if (length > bufferSize) {
            // Twenty bytes are moved past in all, so pos lands at the datagram's start plus its
            // length.
            pos += std::min<std::uint64_t>(16, size - pos);
            pos = pos + length - 20;
            continue;
        }
        // The length < 4 test comes first, so length - 4 cannot wrap.
        if (length < 4 || size - pos < length - 4)
            return {false, kUntouched, kUntouched,
                    "Error <utmauto> handling: Can't read all data for datagram.\n"};
        std::memcpy(buffer.data() + 4, bytes.data() + pos, length - 4);
        dirty = length;
        pos += length - 4;
        // The coordinates are copied in host byte order from offsets 40 and 48.
        if (std::memcmp(buffer.data() + 4, "#SPO", 4) == 0 && (buffer[24] & 1) != 0) {
            PositionOutcome found;
            std::memcpy(&found.latitude, buffer.data() + 40, 8);
            std::memcpy(&found.longitude, buffer.data() + 48, 8);
            // Coordinates that are no place on the globe are passed over.
            if (std::fabs(found.latitude) <= 90.0 && std::fabs(found.longitude) <= 180.0)
                return found;
        }
    }
}

// Three lines through a text stream's fixed line buffer, "\r\n" read as "\n".
void plainSetupRead(const std::string& bytes, std::string& source, std::string& target)
{
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            continue;
        text.push_back(bytes[i]);
    }
    std::istringstream in(text);
    // The line is reset before each read, so a line the stream no longer gives, after its end or
    // after a line longer than 511 characters set failbit, reads as empty.
    char line[512];
    std::string lines[3];
    for (std::string& l : lines) {
        line[0] = '\0';
        in.getline(line, sizeof line);
        l = line;
    }
    // The first line is read but not compared.
    source = lines[1];
    target = lines[2];
}

// Bit comparison makes NaN match NaN and tells 0.0 from -0.0.
bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

const std::string& inputPath()
{
    // A folder of the run's own, also as "ProgramData", so that the
    // projection object's first use writes nothing outside it.
    static QTemporaryDir folder(QDir::tempPath() + "/georef-fuzz-XXXXXX");
    static const std::string path = [] {
        setenv("ProgramData", folder.path().toUtf8().constData(), 1);
        return folder.filePath("input.bin").toStdString();
    }();
    return path;
}

} // namespace

std::string checkGeorefInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string& path = inputPath();
    {
        // Truncation keeps a longer earlier input's tail out of the file.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush())
            return "cannot write " + path;
    }

    PositionOutcome read;
    {
        std::ostringstream output;
        // The reader reports its failures on standard output; the stream is restored before
        // anything else is written.
        std::streambuf* saved = std::cout.rdbuf(output.rdbuf());
        read.result =
            CUTMUtil().readPosFromFile(QString::fromStdString(path), read.latitude, read.longitude);
        std::cout.rdbuf(saved);
        read.output = output.str();
    }
    const PositionOutcome expected = plainPositionRead(bytes);
    if (read.result != expected.result || !sameBits(read.latitude, expected.latitude) ||
        !sameBits(read.longitude, expected.longitude) || read.output != expected.output) {
        std::ostringstream fault;
        fault << "position reader: got " << read.result << " " << read.latitude << " "
              << read.longitude << " \"" << read.output << "\", expected " << expected.result << " "
              << expected.latitude << " " << expected.longitude << " \"" << expected.output << "\"";
        return fault.str();
    }

    CProjection* projection = CProjection::getInstance();
    projection->readSetup(path);
    // A fuzzing run ends without destroying the folder; leave it empty.
    QFile::remove(QString::fromStdString(path));
    std::string source;
    std::string target;
    plainSetupRead(bytes, source, target);
    if (projection->m_sourceCrs != source || projection->m_targetCrs != target)
        return "set-up reader: got \"" + projection->m_sourceCrs + "\" / \"" +
               projection->m_targetCrs + "\", expected \"" + source + "\" / \"" + target + "\"";
    return std::string();
}

} // namespace zendel::fuzz
