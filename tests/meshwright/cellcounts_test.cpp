// Many positions in one cell: the cell's count is exact whether the file is
// gridded on the caller's thread or on all cores, and however the counting
// splits the positions into parts.
#include "georef/cprojection.h"
#include "meshwright/meshwright.h"
#include "support/datafolder.h"
#include "support/rawdata.h"
#include "tileraster.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <numeric>
#include <string>
#include <vector>

namespace {

using zendel::testsupport::positionDatagram;
using zendel::testsupport::readTileRaster;
using zendel::testsupport::TestDataFolder;
using zendel::testsupport::TileRaster;
using zendel::testsupport::writeFile;

// A file of this size or more is gridded on all cores.
constexpr qint64 kAllCoresFileSize = qint64(8) << 20;

class CellCountTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_data.isValid());
        ASSERT_TRUE(m_work.isValid());
        m_data.setProgramData();
    }

    TestDataFolder m_data;
    QTemporaryDir m_work;
};

} // namespace

TEST_F(CellCountTest, OneCellHoldsEveryPositionOfAFile)
{
    struct Case
    {
        int positions;
        std::uint32_t datagramLength; // longer datagrams make the file large enough for all cores
    };
    const Case cases[] = {
        {65535, 56},  {65536, 56},  {65537, 56},  {131073, 56},
        {65535, 128}, {65536, 128}, {65537, 128}, {131073, 128},
    };
    // About 1.5 m east and north of the origin in Mercator: cell (1, 1) of
    // tile (0, 0) at 1 m cells.
    const double degrees = 0.0000135;
    bool belowAllCores = false;
    bool onAllCores = false;
    for (const Case& c : cases) {
        const QString label =
            QString("%1 positions of %2 bytes").arg(c.positions).arg(c.datagramLength);
        SCOPED_TRACE(label.toStdString());
        const QString folder = m_work.path() + "/" + QString::number(c.positions) + "_" +
                               QString::number(c.datagramLength);
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString setup = folder + "/orb_projv6.txt";
        writeFile(setup.toStdString(),
                  "<ORB_Projection>\r\nEPSG:4326\r\n+proj=merc +units=cm +ellps=WGS84\r\n");
        const std::string position = positionDatagram(degrees, degrees, 1, c.datagramLength);
        std::string bytes;
        bytes.reserve(position.size() * std::size_t(c.positions));
        for (int i = 0; i < c.positions; ++i)
            bytes += position;
        const QString raw = folder + "/one_cell.zendel";
        writeFile(raw.toStdString(), bytes);
        (QFileInfo(raw).size() >= kAllCoresFileSize ? onAllCores : belowAllCores) = true;

        Meshwright engine(1);
        engine.setSkipDepths(0);
        CProjection* projection = CProjection::getInstance();
        ASSERT_EQ(projection->loadProjSetup(setup.toStdString()), 0);
        engine.setProjection(projection);
        ASSERT_TRUE(
            engine.setGridParameters(100, 128, true, "cell", 0, folder, QString(), QString(), 0));
        engine.grid(raw);
        engine.writeShipstrack(true, QString());
        engine.finishGridding();
        EXPECT_TRUE(engine.runFailures().isEmpty())
            << engine.runFailures().join("\n").toStdString();

        const TileRaster tile = readTileRaster(folder + "/cell_0_0.tif");
        ASSERT_TRUE(tile.opened);
        ASSERT_FALSE(tile.cells.empty());
        const std::uint32_t fullest = *std::max_element(tile.cells.begin(), tile.cells.end());
        const std::uint64_t total =
            std::accumulate(tile.cells.begin(), tile.cells.end(), std::uint64_t(0));
        EXPECT_EQ(fullest, std::uint32_t(c.positions));
        EXPECT_EQ(total, std::uint64_t(c.positions));
    }
    // The table crosses the size at which a file goes to all cores.
    EXPECT_TRUE(belowAllCores && onAllCores);
}
