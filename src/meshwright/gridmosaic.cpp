/*
 * Builds the XML text of a GDAL virtual raster over the grid's tiles. mosaicVrt() finds the
 * bounding box of the tile indices, in tiles, and turns it into one raster size and georeference.
 * It then adds one source per tile that places the tile's file at its offset within that raster.
 * xmlEscaped() keeps the file names and the WKT from breaking the markup.
 */
#include "meshwright/gridmosaic.h"

#include "meshwright/tileblocks.h"
#include "meshwright/tilefiles.h"

#include <algorithm>
#include <climits>

namespace meshwright {

namespace {

// Only these four characters are replaced. An apostrophe is left as it is, since every attribute
// is quoted with double quotes.
std::string xmlEscaped(const std::string& text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

} // namespace

std::string mosaicVrt(const std::string& name, const TileGeometry& geometry,
                      const std::set<TileIndex>& tiles, const std::string& wkt)
{
    if (tiles.empty())
        return {};
    // West and east are read from the set's two ends, while south and north come from a scan over
    // every tile.
    std::int64_t west = tiles.begin()->x;
    std::int64_t east = tiles.rbegin()->x;
    std::int64_t south = tiles.begin()->y;
    std::int64_t north = south;
    for (const TileIndex& index : tiles) {
        south = std::min(south, index.y);
        north = std::max(north, index.y);
    }
    const std::int64_t noCells = geometry.noCells;
    // With tiles from x = -1 to x = 2 and noCells 256, the width is (2 - (-1) + 1) * 256 = 1024
    // cells.
    const std::int64_t width = (east - west + 1) * noCells;
    const std::int64_t height = (north - south + 1) * noCells;
    // GDAL holds raster sizes as int, so a larger grid gets no mosaic.
    if (width > INT_MAX || height > INT_MAX)
        return {};

    const std::string cellSize = std::to_string(geometry.cellSize);
    const std::string tileCells = std::to_string(noCells);
    const std::string block = std::to_string(kGeoTiffBlockSize);
    std::string text = "<VRTDataset rasterXSize=\"" + std::to_string(width) + "\" rasterYSize=\"" +
                       std::to_string(height) + "\">\n";
    if (!wkt.empty())
        text += "  <SRS>" + xmlEscaped(wkt) + "</SRS>\n";
    // The origin is the top-left corner: the west tile's west edge, and the north edge of the
    // northernmost tile, hence north + 1. With north 3, noCells 256 and cellSize 2, the top is 4 *
    // 256 * 2 = 2048. The negative pixel height makes rows run south.
    text += "  <GeoTransform>" + std::to_string(west * noCells * geometry.cellSize) + ", " +
            cellSize + ", 0, " + std::to_string((north + 1) * noCells * geometry.cellSize) +
            ", 0, -" + cellSize + "</GeoTransform>\n";
    text += "  <VRTRasterBand dataType=\"UInt32\" band=\"1\">\n"
            "    <NoDataValue>0</NoDataValue>\n";
    for (const TileIndex& index : tiles) {
        // Rows are counted down from the north. A tile at y = north has yOff 0, and one at north -
        // 1 has yOff noCells.
        text += "    <SimpleSource>\n"
                "      <SourceFilename relativeToVRT=\"1\">" +
                xmlEscaped(tileFileName(name, index, ".tif")) +
                "</SourceFilename>\n"
                "      <SourceBand>1</SourceBand>\n"
                "      <SourceProperties RasterXSize=\"" +
                tileCells + "\" RasterYSize=\"" + tileCells +
                "\" DataType=\"UInt32\" BlockXSize=\"" + block + "\" BlockYSize=\"" + block +
                "\"/>\n"
                "      <SrcRect xOff=\"0\" yOff=\"0\" xSize=\"" +
                tileCells + "\" ySize=\"" + tileCells +
                "\"/>\n"
                "      <DstRect xOff=\"" +
                std::to_string((index.x - west) * noCells) + "\" yOff=\"" +
                std::to_string((north - index.y) * noCells) + "\" xSize=\"" + tileCells +
                "\" ySize=\"" + tileCells +
                "\"/>\n"
                "    </SimpleSource>\n";
    }
    text += "  </VRTRasterBand>\n</VRTDataset>\n";
    return text;
}

} // namespace meshwright
