/*
 * Tests CUTMUtil::readPosFromFile, which walks a raw file's length-prefixed datagrams and gives
 * the first taken position. It also tests utmZoneFromPosition, which picks the UTM zone and
 * hemisphere for a latitude and longitude. The reader cases build files from the rawdata helpers
 * and pin down what is read, passed over or rejected, along with the exact error text on std::cout
 * and in the program log. The zone cases cover the regular 6-degree zones, the Norway and Svalbard
 * exceptions, longitude wrapping and non-finite input.
 */
#include "georef/cutmutil.h"
#include "support/capture.h"
#include "support/datafolder.h"
#include "support/rawdata.h"

#include <QDir>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>
#include <iomanip>
#include <limits>
#include <log4cplus/loglevel.h>
#include <string>
#include <vector>

using namespace zendel::testsupport;

namespace {

// Expected when one to three bytes remain, too few to hold a length field.
const std::string kParseFailed =
    "Error <utmauto> handling: Parsing raw data file to find position failed.\n";
// Expected when a length is below 4, or runs past the file's end for a datagram that would be
// read.
const std::string kShortDatagram = "Error <utmauto> handling: Can't read all data for datagram.\n";

// The callers preset both values to -1 and take -1 as "no position".
constexpr double kUntouched = -1.0;

// Little-endian four-byte length: 57 gives the bytes 0x39, 0, 0, 0.
std::string lengthField(std::uint32_t length)
{
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
    return bytes;
}

// A datagram whose bytes after the type are all non-zero, so that a field
// read past the end of a shorter neighbour would show.
std::string noisyDatagram(std::uint32_t length)
{
    // Bytes 0 to 7 hold the length and type and are kept; only the body is overwritten.
    std::string bytes = datagram(length);
    for (std::size_t i = 8; i < bytes.size(); ++i)
        bytes[i] = '\x40';
    return bytes;
}

// Datagrams filling exactly `total` bytes (at least 4).
std::string filler(std::size_t total)
{
    std::string bytes;
    while (total > 0) {
        // Pieces of at most 300000 bytes stay below 366457, the length the reader cases see passed
        // over.
        std::size_t piece = std::min<std::size_t>(total, 300000);
        // A remainder of 1 to 3 bytes could not hold a datagram, so the piece shrinks by 4: a
        // total of 300002 becomes pieces of 299996 and 6.
        if (total - piece > 0 && total - piece < 4)
            piece -= 4;
        bytes += datagram(static_cast<std::uint32_t>(piece));
        total -= piece;
    }
    return bytes;
}

// One file's bytes and what the reader must give: its result, both coordinates and the text
// written to std::cout.
struct ReaderCase
{
    const char* name;
    std::string bytes;
    bool result;
    double latitude;
    double longitude;
    std::string output;
};

std::vector<ReaderCase> readerCases()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    std::string cutPosition = positionDatagram(1, 2);
    // Overwrites the length field of a taken position with 57, which the case expects the reader
    // to reject as a short datagram.
    cutPosition.replace(0, 4, lengthField(57));

    // A 7-byte datagram whose type is cut after "#SP", followed by one whose
    // first byte is "O" and whose bytes would make a taken position if the
    // first were read past its end.
    std::string follower = datagram(79);
    // Offset 17 of the follower is offset 24 from the start of the cut datagram, so reading past
    // that datagram's 7 bytes would find 1 there.
    follower[24 - 7] = 1;
    std::string partType = lengthField(7) + "#SP" + follower;

    // Lengths count the length field itself (4 plus "#SP" makes 7), so 4 is the least a datagram
    // can have and 0 to 3 fail. 366456 is the longest length read; anything longer, up to
    // 0xFFFFFFFF, is passed over even when it reaches past the end. A position is taken only with
    // status bit 0 set, a finite latitude in [-90, 90] and a finite longitude in [-180, 180].
    // Fields past a datagram's own length read as zero, so a 40-byte position gives 0, 0 and still
    // wins.
    return {
        {"empty file", "", true, kUntouched, kUntouched, ""},
        {"datagrams ending exactly at the end, none taken",
         datagram(100) + datagram(8) + datagram(4) + positionDatagram(10, 20, 0), true, kUntouched,
         kUntouched, ""},
        {"first taken position wins",
         datagram(100) + positionDatagram(59.91, 10.75) + positionDatagram(1, 2), true, 59.91,
         10.75, ""},
        {"one trailing byte", datagram(100) + std::string(1, '\x01'), false, kUntouched, kUntouched,
         kParseFailed},
        {"two trailing bytes", datagram(100) + std::string(2, '\x01'), false, kUntouched,
         kUntouched, kParseFailed},
        {"three trailing bytes", datagram(100) + std::string(3, '\x01'), false, kUntouched,
         kUntouched, kParseFailed},
        {"file of three bytes", std::string(3, '\x10'), false, kUntouched, kUntouched,
         kParseFailed},
        {"length past the end", datagram(100) + datagramHead(100, 60), false, kUntouched,
         kUntouched, kShortDatagram},
        {"taken position one byte short", cutPosition, false, kUntouched, kUntouched,
         kShortDatagram},
        {"length 0", datagram(20) + lengthField(0) + datagram(20), false, kUntouched, kUntouched,
         kShortDatagram},
        {"length 1", lengthField(1) + datagram(20), false, kUntouched, kUntouched, kShortDatagram},
        {"length 2", lengthField(2) + datagram(20), false, kUntouched, kUntouched, kShortDatagram},
        {"length 3", lengthField(3) + datagram(20), false, kUntouched, kUntouched, kShortDatagram},
        {"length 3 at the end", datagram(20) + lengthField(3), false, kUntouched, kUntouched,
         kShortDatagram},
        {"longest datagram read", positionDatagram(45, 7, 1, 366456), true, 45, 7, ""},
        {"one byte longer is passed over",
         positionDatagram(45, 7, 1, 366457) + positionDatagram(-33.9, 18.4), true, -33.9, 18.4, ""},
        {"passed over, ending at the end", datagram(100) + datagram(366457), true, kUntouched,
         kUntouched, ""},
        {"passed over, reaching past the end", datagram(100) + datagramHead(366457, 366456), true,
         kUntouched, kUntouched, ""},
        {"passed over, fewer than 16 bytes after its length", datagramHead(366457, 10), true,
         kUntouched, kUntouched, ""},
        {"largest length, passed over", datagramHead(0xFFFFFFFFu, 100), true, kUntouched,
         kUntouched, ""},
        {"positions that are no place on the globe are passed over",
         positionDatagram(nan, 10) + positionDatagram(60, inf) + positionDatagram(95, 5) +
             positionDatagram(-90.5, 5) + positionDatagram(10, 500) + positionDatagram(10, -180.5) +
             positionDatagram(-90, 180),
         true, -90, 180, ""},
        {"status bit 0 clear is passed over",
         positionDatagram(1, 1, 0) + positionDatagram(2, 2, 0xFE) + positionDatagram(3, 3, 0x03),
         true, 3, 3, ""},
        {"40-byte position gives 0, 0", positionDatagram(5, 6, 1, 40) + positionDatagram(7, 8),
         true, 0, 0, ""},
        {"48-byte position has no longitude", positionDatagram(5, 6, 1, 48), true, 5, 0, ""},
        {"status byte beyond the datagram reads as clear", positionDatagram(5, 6, 1, 24), true,
         kUntouched, kUntouched, ""},
        {"fields beyond a short datagram are not a neighbour's bytes",
         noisyDatagram(200) + positionDatagram(5, 6, 1, 40) + noisyDatagram(200), true, 0, 0, ""},
        {"a type cut short is not completed by the next datagram", partType, true, kUntouched,
         kUntouched, ""},
    };
}

// A temporary folder holding one file path; the folder and the file in it are removed when the
// object goes.
class RawFile
{
public:
    RawFile()
    {
        // An invalid folder would make every later write fail, so it is flagged at once.
        EXPECT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath("survey.zendel");
    }
    const QString& path() const { return m_path; }
    void write(const std::string& bytes) const { writeFile(m_path.toStdString(), bytes); }

private:
    QTemporaryDir m_dir;
    QString m_path;
};

} // namespace

TEST(ReadPosFromFile, WalksDatagramsAsTheFormatSays)
{
    RawFile file;
    for (const ReaderCase& c : readerCases()) {
        SCOPED_TRACE(c.name);
        file.write(c.bytes);
        // Preset to -1 as the callers do, so the cases expecting kUntouched prove the reader wrote
        // nothing.
        double latitude = kUntouched;
        double longitude = kUntouched;
        // Both captures start before the call: stdout must carry the message, and the log exactly
        // one record with the same text, or neither carries anything.
        StreamCapture out(std::cout);
        LogCapture log;

        EXPECT_EQ(CUTMUtil().readPosFromFile(file.path(), latitude, longitude), c.result);
        EXPECT_DOUBLE_EQ(latitude, c.latitude);
        EXPECT_DOUBLE_EQ(longitude, c.longitude);
        EXPECT_EQ(out.text(), c.output);
        if (c.output.empty()) {
            EXPECT_TRUE(log.records().empty());
        } else {
            ASSERT_EQ(log.records().size(), 1u);
            EXPECT_EQ(log.records()[0].message, c.output);
        }
    }
}

TEST(ReadPosFromFile, FindsDatagramsAcrossReadBlocks)
{
    // Datagrams that begin shortly before, at and after the 1 MiB mark, and
    // one that is passed over there.
    const std::size_t mark = 1u << 20;
    struct Tail
    {
        const char* name;
        std::string bytes;
    };
    const std::vector<Tail> tails = {
        {"position", positionDatagram(61.5, 5.25)},
        {"longest datagram read", positionDatagram(61.5, 5.25, 1, 366456)},
        {"passed over, then position",
         positionDatagram(1, 1, 1, 366457) + positionDatagram(61.5, 5.25)},
    };
    RawFile file;
    for (const Tail& tail : tails) {
        // Each offset puts the tail's length field before, across or after the 1 MiB mark; at mark
        // - 3 its four bytes straddle it, and 2 * mark - 7 reaches the second mark.
        for (std::size_t before : {mark - 100000, mark - 56, mark - 30, mark - 4, mark - 3,
                                   mark - 1, mark, mark + 2, 2 * mark - 7}) {
            SCOPED_TRACE(std::string(tail.name) + " at " + std::to_string(before));
            // The tail starts exactly `before` bytes in, since filler fills that many bytes with
            // whole datagrams.
            file.write(filler(before) + tail.bytes + datagram(1000));
            double latitude = kUntouched;
            double longitude = kUntouched;
            EXPECT_TRUE(CUTMUtil().readPosFromFile(file.path(), latitude, longitude));
            EXPECT_DOUBLE_EQ(latitude, 61.5);
            EXPECT_DOUBLE_EQ(longitude, 5.25);
        }
    }
}

TEST(ReadPosFromFile, ReportsAFileThatCannotBeOpened)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Neither a missing file, here with a non-ASCII name, nor a directory opens as a raw file.
    for (const QString& path :
         {dir.filePath(QString::fromUtf8("missing-\xc3\xa5.zendel")), dir.path()}) {
        SCOPED_TRACE(path.toStdString());
        double latitude = kUntouched;
        double longitude = kUntouched;
        StreamCapture out(std::cout);
        LogCapture log;

        EXPECT_FALSE(CUTMUtil().readPosFromFile(path, latitude, longitude));
        // The coordinates keep their preset values when the file cannot be opened.
        EXPECT_EQ(latitude, kUntouched);
        EXPECT_EQ(longitude, kUntouched);
        // Unlike the parse messages, this text ends with the path and has no line end.
        const std::string expected =
            "Error <utmauto> handling: Cannot open raw data file " + path.toStdString();
        EXPECT_EQ(out.text(), expected);
        ASSERT_EQ(log.records().size(), 1u);
        EXPECT_EQ(log.records()[0].message, expected);
    }
}

TEST(ReadPosFromFile, LogsAtInformationLevelFromTheReader)
{
    RawFile file;
    // Two bytes are too few for a length field, so the reader fails with the parse message.
    file.write(std::string(2, '\0'));
    double latitude = kUntouched;
    double longitude = kUntouched;
    StreamCapture out(std::cout);
    LogCapture log;

    EXPECT_FALSE(CUTMUtil().readPosFromFile(file.path(), latitude, longitude));
    ASSERT_EQ(log.records().size(), 1u);
    // The record must be at INFO level and carry the reader's own function signature and source
    // file, so it is logged from within readPosFromFile.
    EXPECT_EQ(log.records()[0].level, log4cplus::INFO_LOG_LEVEL);
    EXPECT_NE(
        log.records()[0].function.find("CUTMUtil::readPosFromFile(QString, double&, double&)"),
        std::string::npos)
        << log.records()[0].function;
    EXPECT_NE(log.records()[0].file.find("cutmutil.cpp"), std::string::npos);
}

TEST(UtmZoneFromPosition, FollowsTheZoneTableAndItsExceptions)
{
    struct ZoneCase
    {
        double latitude;
        double longitude;
        int zone;
        bool south;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Regular zones are 1 + floor((longitude + 180) / 6): 18.4 gives 198.4 / 6 = 33.07, so zone
    // 34. Latitude -0.0 counts as north while -1e-9 is south. Wrapping turns 186 into -174 (zone
    // 2), -180.5 into 179.5 (zone 60), and 540 into 180 and then -180 (zone 1). Non-finite
    // longitudes give zone 1.
    const ZoneCase cases[] = {
        {60, 5, 32, false},
        {60, 2.9, 31, false},
        {60, 2.9999999999999996, 31, false}, // just below the border stays below
        {56, 3, 32, false},
        {55.999, 5, 31, false},
        {63.999, 11.999, 32, false},
        {60, 12, 33, false},
        {64, 5, 31, false},
        {78, 10, 33, false},
        {78, 42, 38, false},
        {72, 0, 31, false},
        {78, 8.999, 31, false},
        {78, 9, 33, false},
        {78, 21, 35, false},
        {78, 33, 37, false},
        {78, 31, 35, false}, // Svalbard away from its borders
        {75, 15, 33, false},
        {80, 25, 35, false},
        {73, 38, 37, false},
        {78, -0.001, 30, false},
        {83.999, 41.999, 37, false},
        {84, 10, 32, false},
        {71.999, 10, 32, false},
        {-33.9, 18.4, 34, true},
        {0, 0, 31, false},
        {-0.0, 0, 31, false},
        {-1e-9, 0, 31, true},
        {-90, -180, 1, true},
        {0, -180, 1, false},
        {0, 179.99, 60, false},
        {0, -174, 2, false},
        {95, 5, 31, false}, // no latitude limit
        // Outside [-180, 180) the longitude is wrapped first.
        {0, 180, 1, false},
        {0, 186, 2, false},
        {0, -180.5, 60, false},
        {0, 360, 31, false},
        {0, 540, 1, false},
        {0, -540, 1, false},
        {0, 1e300, -1, false}, // any zone 1 to 60
        {0, std::nextafter(-180.0, -200.0), -1, false},
        {0, nan, 1, false},
        {0, inf, 1, false},
        {0, -inf, 1, false},
    };
    for (const ZoneCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "latitude " << c.latitude << ", longitude " << c.longitude);
        // Both outputs are preset to values the call must change, so a call that writes nothing
        // fails.
        int zone = -100;
        bool south = !c.south;
        EXPECT_TRUE(CUTMUtil().utmZoneFromPosition(c.latitude, c.longitude, zone, south));
        // A negative expected zone marks input where only the range 1 to 60 is checked.
        if (c.zone < 0) {
            EXPECT_GE(zone, 1);
            EXPECT_LE(zone, 60);
        } else {
            EXPECT_EQ(zone, c.zone);
        }
        EXPECT_EQ(south, c.south);
    }
}

// The neighbours of every border at the last bit: the whole degrees of the
// longitude decide, so a value one bit below a border stays in the zone below.
TEST(UtmZoneFromPosition, BordersHoldAtTheLastBit)
{
    // The returned bool and the hemisphere are dropped; only the zone is compared.
    auto zoneOf = [](double latitude, double longitude) {
        int zone = -100;
        bool south = false;
        CUTMUtil().utmZoneFromPosition(latitude, longitude, zone, south);
        return zone;
    };
    // One representable step downward, for example to the largest double below 3.
    auto below = [](double value) { return std::nextafter(value, -1000.0); };

    // Borders of zones 1 to 59 lie at -174, -168, up to 174; latitude -10 shows the south uses the
    // same borders.
    for (int zone = 1; zone < 60; ++zone) {
        const double border = -180.0 + 6.0 * zone;
        SCOPED_TRACE(testing::Message() << "border " << border);
        EXPECT_EQ(zoneOf(0, below(border)), zone);
        EXPECT_EQ(zoneOf(0, border), zone + 1);
        EXPECT_EQ(zoneOf(-10, below(border)), zone);
    }
    // 180 itself wraps to zone 1, so the doubles just below it must stay in zone 60.
    EXPECT_EQ(zoneOf(0, 179.99999999999997), 60);
    EXPECT_EQ(zoneOf(0, below(180.0)), 60);
    EXPECT_EQ(zoneOf(0, -180.0), 1);

    struct BorderCase
    {
        double latitude;
        double longitude;
        int zone;
    };
    const BorderCase exceptions[] = {
        // Southern Norway: latitudes [56, 64), longitudes [3, 12) are zone 32.
        {56, below(3), 31},
        {56, 3, 32},
        {below(56), 3, 31},
        {below(64), 3, 32},
        {64, 3, 31},
        {60, below(12), 32},
        {60, 12, 33},
        // Svalbard: latitudes [72, 84), zones 31, 33, 35 and 37 across
        // longitudes 0, 9, 21, 33 and 42.
        {72, below(0), 30},
        {72, 0, 31},
        {below(72), 0, 31},
        {below(72), 9, 32},
        {72, below(9), 31},
        {72, 9, 33},
        {78, below(21), 33},
        {78, 21, 35},
        {78, below(33), 35},
        {78, 33, 37},
        {78, below(42), 37},
        {78, 42, 38},
        {below(84), 9, 33},
        {84, 9, 32},
    };
    // Seventeen significant digits tell a below() value from its border in the trace.
    for (const BorderCase& c : exceptions) {
        SCOPED_TRACE(testing::Message() << std::setprecision(17) << "latitude " << c.latitude
                                        << ", longitude " << c.longitude);
        EXPECT_EQ(zoneOf(c.latitude, c.longitude), c.zone);
    }
}
