/*
 * Tests the CProjection singleton. Its first getInstance call is expected to write a default
 * Mercator setup under the ProgramData data folder when none exists, and then load it.
 * loadProjSetup and readSetup are expected to take the source and target CRS texts from a setup
 * file's second and third lines. Each check reads the object's members directly and runs PROJ's
 * proj_trans on its transformation, so a test sees both the texts read and whether they built a
 * usable transformation.
 */
#include "georef/cprojection.h"
#include "georef/projsetupfiles.h"
#include "support/capture.h"
#include "support/datafolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <filesystem>
#include <gtest/gtest.h>
#include <proj.h>
#include <string>
#include <vector>

using namespace zendel::testsupport;

namespace {

// The exact bytes a first use is expected to write: a header line, the source CRS and a Mercator
// target in centimetres, each ended by CR LF.
const QByteArray kDefaultSetup = "<ORB_Projection>\r\nEPSG:4326\r\n"
                                 "+proj=merc +units=cm +ellps=WGS84\r\n";

struct PointCase
{
    double longitude;
    double latitude;
    // Easting and northing are in the target's unit, centimetres in every case here, so the 0.1
    // tolerance in expectTransforms is one millimetre.
    double easting; // centimetres
    double northing;
};

// Reference values from the projection formulas on WGS 84.
const std::vector<PointCase> kMercator = {
    {10, 0, 111319490.79327357, 0},
    {10, 60, 111319490.79327357, 836269854.85007},
};
// 50000000 is the UTM false easting of 500 km in centimetres; 9 degrees is zone 32's central
// meridian, so those points land on it.
const std::vector<PointCase> kUtm32N = {
    {9, 0, 50000000, 0},
    {9, 60, 50000000, 665141119.03626},
};
// In a southern zone the equator carries the 10000 km false northing, 1000000000 cm; 15 degrees is
// zone 33's central meridian.
const std::vector<PointCase> kUtm33S = {
    {15, 0, 50000000, 1000000000},
};

// The object takes longitude before latitude and gives easting before northing.
void expectTransforms(const CProjection& projection, const std::vector<PointCase>& points)
{
    // An ASSERT stops only this helper, so an invalid object skips the point checks instead of
    // handing a null PJ to proj_trans.
    ASSERT_TRUE(projection.m_valid);
    ASSERT_NE(projection.m_pj, nullptr);
    for (const PointCase& p : points) {
        SCOPED_TRACE(testing::Message() << p.longitude << ", " << p.latitude);
        const PJ_COORD out =
            proj_trans(projection.m_pj, PJ_FWD, proj_coord(p.longitude, p.latitude, 0, 0));
        EXPECT_NEAR(out.xy.x, p.easting, 0.1);
        EXPECT_NEAR(out.xy.y, p.northing, 0.1);
    }
}

// Invalid means both the flag cleared and no PJ kept, so a failed load must leave no earlier
// transformation behind.
void expectInvalid(const CProjection& projection)
{
    EXPECT_FALSE(projection.m_valid);
    EXPECT_EQ(projection.m_pj, nullptr);
}

QString defaultSetupPath(const SealedProgramData& programData)
{
    return programData.dataFolder() + "/orb_projv6.txt";
}

} // namespace

TEST(CProjection, FirstUseWritesTheDefaultMercatorSetupAndLoadsIt)
{
    // Must be built before getInstance, since the instance takes its paths from the ProgramData
    // variable this object sets.
    SealedProgramData programData;
    CProjection* projection = CProjection::getInstance();

    ASSERT_NE(projection, nullptr);
    EXPECT_NE(projection->m_ctx, nullptr);
    EXPECT_EQ(readAll(defaultSetupPath(programData)), kDefaultSetup);
    EXPECT_EQ(projection->m_setupPath, defaultSetupPath(programData).toStdString());
    EXPECT_EQ(projection->m_sourceCrs, "EPSG:4326");
    EXPECT_EQ(projection->m_targetCrs, "+proj=merc +units=cm +ellps=WGS84");
    expectTransforms(*projection, kMercator);

    // Later calls give the same object and touch no file.
    writeBytes(defaultSetupPath(programData), "<ORB_Projection>\nEPSG:4326\n+proj=utm +zone=1\n");
    EXPECT_EQ(CProjection::getInstance(), projection);
    EXPECT_EQ(projection->m_targetCrs, "+proj=merc +units=cm +ellps=WGS84");
    // With the file deleted, getInstance still returns the same object and does not recreate the
    // file.
    QFile::remove(defaultSetupPath(programData));
    EXPECT_EQ(CProjection::getInstance(), projection);
    EXPECT_FALSE(QFileInfo::exists(defaultSetupPath(programData)));
}

TEST(CProjection, FirstUseWithoutDataFolderGivesAnInvalidInstance)
{
    // Nothing creates no data folder, so the default setup has nowhere to be written.
    SealedProgramData programData(SealedProgramData::Contents::Nothing);
    CProjection* projection = CProjection::getInstance();

    ASSERT_NE(projection, nullptr);
    expectInvalid(*projection);
    EXPECT_EQ(projection->m_sourceCrs, "");
    EXPECT_EQ(projection->m_targetCrs, "");
    EXPECT_EQ(projection->m_setupPath, defaultSetupPath(programData).toStdString());
    // The instance must not create the missing folders either: the ProgramData root stays empty.
    EXPECT_TRUE(QDir(programData.root()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot));
}

TEST(CProjection, AnExistingDefaultSetupIsLoadedAndNeverRewritten)
{
    SealedProgramData programData;
    // A header that is not "<ORB_Projection>" is accepted, since only the second and third lines
    // are read.
    const QByteArray setup = "header of my own\nEPSG:4326\n"
                             "+proj=utm +zone=32 +north +approx +units=cm +ellps=WGS84\n";
    writeBytes(defaultSetupPath(programData), setup);

    CProjection* projection = CProjection::getInstance();

    EXPECT_EQ(readAll(defaultSetupPath(programData)), setup);
    EXPECT_EQ(projection->m_targetCrs, "+proj=utm +zone=32 +north +approx +units=cm +ellps=WGS84");
    expectTransforms(*projection, kUtm32N);
}

TEST(CProjection, AFailingExistenceTestLeavesNoInstanceBehind)
{
    QTemporaryDir root;
    // A symbolic link to itself makes every path through it fail with too many levels of links, so
    // checking for the setup file throws instead of answering false.
    ASSERT_TRUE(QFile::link(root.path() + "/loop", root.path() + "/loop"));
    setProgramData(root.path() + "/loop");

    try {
        CProjection::getInstance();
        FAIL() << "no error raised";
    } catch (const std::filesystem::filesystem_error& error) {
        // The expectations tie the error to an exists check on the full setup path below the
        // looping link.
        EXPECT_NE(std::string(error.what()).find("exists"), std::string::npos) << error.what();
        EXPECT_EQ(error.path1(), root.path().toStdString() + "/loop/Valdren/zorb/orb_projv6.txt");
    }

    // After the throw, a fresh data folder yields a working instance with the new path, so the
    // failed first use kept no half-built object.
    SealedProgramData programData;
    CProjection* projection = CProjection::getInstance();
    ASSERT_NE(projection, nullptr);
    EXPECT_EQ(projection->m_setupPath, defaultSetupPath(programData).toStdString());
    expectTransforms(*projection, kMercator);
}

TEST(CProjection, APathThatCannotNameAFileCountsAsAbsent)
{
    QTemporaryDir root;
    // A 300-character path component is longer than common file systems accept; unlike the loop,
    // this is expected to count as no file and give an invalid instance rather than an exception.
    setProgramData(root.path() + "/" + QString(300, 'a'));

    CProjection* projection = CProjection::getInstance();

    ASSERT_NE(projection, nullptr);
    expectInvalid(*projection);
}

TEST(CProjection, LoadingASetupReplacesTheTransformation)
{
    SealedProgramData programData;
    CProjection* projection = CProjection::getInstance();
    expectTransforms(*projection, kMercator);

    // The string returned by makeUtmProjSetup is taken as a setup path; loadProjSetup returns 0 on
    // success and records that path.
    const std::string utm32N = makeUtmProjSetup(32, false);
    EXPECT_EQ(projection->loadProjSetup(utm32N), 0);
    EXPECT_EQ(projection->m_setupPath, utm32N);
    expectTransforms(*projection, kUtm32N);

    const std::string utm33S = makeUtmProjSetup(33, true);
    EXPECT_EQ(projection->loadProjSetup(utm33S), 0);
    EXPECT_EQ(projection->m_targetCrs, "+proj=utm +zone=33 +south +approx +units=cm +ellps=WGS84");
    expectTransforms(*projection, kUtm33S);

    // Loading the default file again shows each load replaces the transformation, not only the
    // first one after getInstance.
    EXPECT_EQ(projection->loadProjSetup(defaultSetupPath(programData).toStdString()), 0);
    expectTransforms(*projection, kMercator);
}

TEST(CProjection, ASetupThatCannotBeOpenedKeepsTheTextsReadBefore)
{
    SealedProgramData programData;
    CProjection* projection = CProjection::getInstance();
    ASSERT_EQ(projection->loadProjSetup(makeUtmProjSetup(32, false)), 0);

    // One path whose folder does not exist and one that names a directory; neither opens as a
    // setup file.
    for (const QString& path : {programData.root() + "/grid/orb_projv6.txt", programData.root()}) {
        SCOPED_TRACE(path.toStdString());
        // Even so the call returns 0 and records the new path, while the CRS texts and
        // transformation from the UTM 32 N load stay.
        EXPECT_EQ(projection->loadProjSetup(path.toStdString()), 0);
        EXPECT_EQ(projection->m_setupPath, path.toStdString());
        EXPECT_EQ(projection->m_sourceCrs, "EPSG:4326");
        EXPECT_EQ(projection->m_targetCrs,
                  "+proj=utm +zone=32 +north +approx +units=cm +ellps=WGS84");
        expectTransforms(*projection, kUtm32N);
    }
}

TEST(CProjection, SetupsWithoutAUsableTransformationLeaveItInvalid)
{
    struct Case
    {
        const char* name;
        QByteArray bytes;
        const char* source;
        const char* target;
    };
    // Each case lists the texts that reading still yields; they stay set although no
    // transformation results.
    const Case cases[] = {
        {"two lines", "<ORB_Projection>\r\nEPSG:4326\r\n", "EPSG:4326", ""},
        {"empty file", "", "", ""},
        {"code PROJ does not know", "<ORB_Projection>\nEPSG:999999\n+proj=merc +units=cm\n",
         "EPSG:999999", "+proj=merc +units=cm"},
        {"malformed definition", "<ORB_Projection>\nEPSG:4326\n+proj=nonsense +units=cm\n",
         "EPSG:4326", "+proj=nonsense +units=cm"},
        {"target that is no text PROJ reads", "<ORB_Projection>\nEPSG:4326\nmercator in cm\n",
         "EPSG:4326", "mercator in cm"},
    };
    SealedProgramData programData;
    CProjection* projection = CProjection::getInstance();
    const QString path = programData.root() + "/orb_projv6.txt";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Loading the default first gives each case a valid starting state, so each case shows
        // that the failing load clears it.
        ASSERT_EQ(projection->loadProjSetup(defaultSetupPath(programData).toStdString()), 0);
        writeBytes(path, c.bytes);

        // -1 marks a setup whose texts give no transformation: a missing third line, an empty
        // file, a code PROJ rejects, an unknown projection or text that is no PROJ definition.
        EXPECT_EQ(projection->loadProjSetup(path.toStdString()), -1);
        expectInvalid(*projection);
        EXPECT_EQ(projection->m_setupPath, path.toStdString());
        EXPECT_EQ(projection->m_sourceCrs, c.source);
        EXPECT_EQ(projection->m_targetCrs, c.target);
    }
}

TEST(CProjection, ReadSetupTakesTheSecondAndThirdLinesWithinTheBuffer)
{
    // 511 characters is the longest line the cases expect kept whole; 600 exceeds it.
    const std::string long511(511, 's');
    const std::string long600(600, 't');
    struct Case
    {
        const char* name;
        std::string bytes;
        std::string source;
        std::string target;
    };
    // The cases show CR LF and LF ends both stripped, with only the final CR removed. At most 511
    // characters of a line are kept, and a longer line leaves every later line empty: in the 512
    // case the extra "x" is lost and the target reads as "". A zero byte ends the text as if the
    // file ended there.
    const Case cases[] = {
        {"CR LF line ends", "<ORB_Projection>\r\nEPSG:4326\r\n+proj=merc\r\n", "EPSG:4326",
         "+proj=merc"},
        {"LF line ends", "<ORB_Projection>\nEPSG:4326\n+proj=merc\n", "EPSG:4326", "+proj=merc"},
        {"no line end after the last line", "<ORB_Projection>\nEPSG:4326\n+proj=merc", "EPSG:4326",
         "+proj=merc"},
        {"any header", "not the header at all\nEPSG:4326\n+proj=merc\n", "EPSG:4326", "+proj=merc"},
        {"empty header", "\r\nEPSG:4326\r\n+proj=merc\r\n", "EPSG:4326", "+proj=merc"},
        {"lines after the third ignored", "h\na\nb\nc\nd\n", "a", "b"},
        {"empty lines stay empty", "h\n\n\n", "", ""},
        {"header only", "<ORB_Projection>\r\n", "", ""},
        {"header without line end", "<ORB_Projection>", "", ""},
        {"empty file", "", "", ""},
        {"a carriage return inside a line stays", "h\r\nEPSG\r4326\r\n+proj=merc\r\r\n",
         "EPSG\r4326", "+proj=merc\r"},
        {"511 characters fit, CR LF", "h\r\n" + long511 + "\r\n+proj=merc\r\n", long511,
         "+proj=merc"},
        {"511 characters fit, LF", "h\n" + long511 + "\n+proj=merc\n", long511, "+proj=merc"},
        {"511 characters at the end", "h\nEPSG:4326\n" + long511, "EPSG:4326", long511},
        {"512 characters cut to 511, the rest empty", "h\n" + long511 + "x\n+proj=merc\n", long511,
         ""},
        {"600 characters cut to 511, the rest empty", "h\r\n" + long600 + "\r\n+proj=merc\r\n",
         long600.substr(0, 511), ""},
        {"long header empties both lines", long600 + "\nEPSG:4326\n+proj=merc\n", "", ""},
        {"long third line cut", "h\nEPSG:4326\n" + long600 + "\n", "EPSG:4326",
         long600.substr(0, 511)},
        {"the buffer ends at a zero byte", std::string("h\nEPSG\0:4326\n+proj=merc\n", 24), "EPSG",
         "+proj=merc"},
    };
    SealedProgramData programData;
    CProjection* projection = CProjection::getInstance();
    const QString path = programData.root() + "/setup.txt";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(path, QByteArray::fromStdString(c.bytes));
        // The cases check the texts alone, not whether a transformation results.
        projection->readSetup(path.toStdString());
        EXPECT_EQ(projection->m_sourceCrs, c.source);
        EXPECT_EQ(projection->m_targetCrs, c.target);
    }
}
