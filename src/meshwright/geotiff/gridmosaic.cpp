/*
 * Writes and reads the VRT text that joins a grid's GeoTIFF tiles into one raster. mosaicVrt finds
 * the tiles' bounding box and places the raster's north-west corner. It gives each tile its offset
 * from that corner in cells and writes one SimpleSource per tile, with file names escaped for XML.
 * mosaicTiles scans such text for SourceFilename entries, unescapes them, and keeps those that
 * parse as the grid's own tile names. Both rely on tileFileName and tileOfFileName agreeing on
 * those names.
 */
#include "meshwright/geotiff/gridmosaic.h"

#include "meshwright/geotiff/blocks.h"
#include "meshwright/store/outputfiles.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <optional>

namespace meshwright {

namespace {

std::string xmlEscaped(const std::string& text)
{
    std::string escaped;
    escaped.reserve(text.size());
    // Only the four characters that matter in element text and double-quoted attributes are
    // escaped; the apostrophe is left as it is.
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

std::string xmlUnescaped(const std::string& text)
{
    static const std::pair<const char*, char> kEntities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string plain;
    plain.reserve(text.size());
    // Decodes in one pass that moves past each entity it replaces, so "&amp;lt;" becomes "&lt;",
    // not "<"; an & that starts no known entity is kept as written.
    for (std::size_t i = 0; i < text.size();) {
        bool replaced = false;
        for (const auto& [entity, c] : kEntities) {
            if (text.compare(i, std::char_traits<char>::length(entity), entity) == 0) {
                plain += c;
                i += std::char_traits<char>::length(entity);
                replaced = true;
                break;
            }
        }
        if (!replaced)
            plain += text[i++];
    }
    return plain;
}

void appendNumber(std::string& text, std::int64_t value)
{
    // 24 characters hold any 64-bit value, whose longest text is 20 characters with its sign, so
    // to_chars always has room.
    char digits[24];
    const std::to_chars_result result = std::to_chars(std::begin(digits), std::end(digits), value);
    text.append(digits, result.ptr);
}

} // namespace

std::vector<TileIndex> mosaicTiles(const std::string& name, const std::string& text)
{
    static const std::string kOpen = "<SourceFilename relativeToVRT=\"1\">";
    static const std::string kClose = "</SourceFilename>";
    std::vector<TileIndex> tiles;
    // Each pass takes the text between an opening tag and the next closing tag; only sources
    // marked relative to the VRT are looked at.
    for (std::size_t at = text.find(kOpen); at != std::string::npos; at = text.find(kOpen, at)) {
        at += kOpen.size();
        const std::size_t close = text.find(kClose, at);
        // An opening tag with no close ends the scan, keeping the tiles found so far.
        if (close == std::string::npos)
            break;
        const std::string fileName = xmlUnescaped(text.substr(at, close - at));
        // A name with a slash lies outside the mosaic's folder, so it is not taken as one of the
        // engine's tiles.
        if (fileName.find('/') == std::string::npos) {
            if (const std::optional<TileIndex> index = tileOfFileName(name, fileName, ".tif"))
                tiles.push_back(*index);
        }
        at = close + kClose.size();
    }
    return tiles;
}

std::string mosaicVrt(const std::string& name, const TileGeometry& geometry,
                      const std::set<TileIndex>& tiles, const std::string& wkt)
{
    if (tiles.empty())
        return {};
    // West and east come from the set's first and last entries; south and north need the scan over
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
    const std::int64_t width = (east - west + 1) * noCells;
    const std::int64_t height = (north - south + 1) * noCells;
    // GDAL gives a raster's size as an int; e.g. noCells 1024 allows at most 2097151 tiles across.
    if (width > INT_MAX || height > INT_MAX)
        return {};

    const std::string cellSize = std::to_string(geometry.cellSize);
    const std::string tileCells = std::to_string(noCells);
    const std::string block = std::to_string(kGeoTiffBlockSize);
    std::string text = "<VRTDataset rasterXSize=\"" + std::to_string(width) + "\" rasterYSize=\"" +
                       std::to_string(height) + "\">\n";
    if (!wkt.empty())
        text += "  <SRS>" + xmlEscaped(wkt) + "</SRS>\n";
    // The same north-up transform each tile is written with, taken at the west edge of the
    // westmost tile and the north edge of the northmost.
    text += "  <GeoTransform>" + std::to_string(west * noCells * geometry.cellSize) + ", " +
            cellSize + ", 0, " + std::to_string((north + 1) * noCells * geometry.cellSize) +
            ", 0, -" + cellSize + "</GeoTransform>\n";
    text += "  <VRTRasterBand dataType=\"UInt32\" band=\"1\">\n"
            "    <NoDataValue>0</NoDataValue>\n";
    // A wide grid lists tens of thousands of tiles: each one's text is
    // appended in place, without the temporaries that concatenating makes.
    const std::string sourceHead = "    <SimpleSource>\n"
                                   "      <SourceFilename relativeToVRT=\"1\">";
    const std::string sourceMiddle = "</SourceFilename>\n"
                                     "      <SourceBand>1</SourceBand>\n"
                                     "      <SourceProperties RasterXSize=\"" +
                                     tileCells + "\" RasterYSize=\"" + tileCells +
                                     "\" DataType=\"UInt32\" BlockXSize=\"" + block +
                                     "\" BlockYSize=\"" + block +
                                     "\"/>\n"
                                     "      <SrcRect xOff=\"0\" yOff=\"0\" xSize=\"" +
                                     tileCells + "\" ySize=\"" + tileCells +
                                     "\"/>\n"
                                     "      <DstRect xOff=\"";
    const std::string sourceTail = "\" xSize=\"" + tileCells + "\" ySize=\"" + tileCells +
                                   "\"/>\n"
                                   "    </SimpleSource>\n";
    // About 64 bytes per tile beyond the fixed parts leave room for the two offsets and the tile
    // name's index suffix.
    text.reserve(text.size() + tiles.size() * (sourceHead.size() + sourceMiddle.size() +
                                               sourceTail.size() + name.size() + 64));
    for (const TileIndex& index : tiles) {
        text += sourceHead;
        text += xmlEscaped(tileFileName(name, index, ".tif"));
        text += sourceMiddle;
        // Offsets count cells from the north-west corner: with north 5 and noCells 1024, tile y 3
        // starts at yOff 2048, and a tile at west starts at xOff 0.
        appendNumber(text, (index.x - west) * noCells);
        text += "\" yOff=\"";
        appendNumber(text, (north - index.y) * noCells);
        text += sourceTail;
    }
    text += "  </VRTRasterBand>\n</VRTDataset>\n";
    return text;
}

} // namespace meshwright
