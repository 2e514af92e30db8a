#include "meshwright/geotiff/tilewriter.h"

#include "meshwright/geotiff/blocks.h"
#include "meshwright/geotiff/memorytiff.h"
#include "meshwright/geotiff/sparsedeflate.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <geotiff/xtiffio.h>
#include <mutex>
#include <vector>

namespace meshwright {

namespace {

// GDAL's tag for the no-data value, which libtiff does not know.
constexpr ttag_t kNoDataTag = 42113;

// A TIFF file opened for writing in memory with libgeotiff's tags,
// libtiff's messages kept for the caller rather than printed.
class TiffWriting
{
public:
    explicit TiffWriting(const std::string& path)
    {
        static std::once_flag tagsRegistered;
        std::call_once(tagsRegistered, [] { XTIFFInitialize(); });
        TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
        TIFFOpenOptionsSetErrorHandlerExtR(options, &TiffWriting::keepFirst, &m_message);
        TIFFOpenOptionsSetWarningHandlerExtR(options, &TiffWriting::ignore, nullptr);
        m_tiff = m_file.open(path, options);
        TIFFOpenOptionsFree(options);
        m_keys = m_tiff != nullptr ? GTIFNew(m_tiff) : nullptr;
    }
    ~TiffWriting()
    {
        if (m_keys != nullptr)
            GTIFFree(m_keys);
    }

    // Completes the file and writes it to path.
    bool save(const std::string& path, std::string& error)
    {
        if (m_keys != nullptr)
            GTIFFree(m_keys);
        m_keys = nullptr;
        return m_file.save(path, error);
    }
    TiffWriting(const TiffWriting&) = delete;
    TiffWriting& operator=(const TiffWriting&) = delete;

    TIFF* tiff() const { return m_tiff; }
    GTIF* keys() const { return m_keys; }
    const std::string& message() const { return m_message; }

private:
    static int keepFirst(TIFF*, void* message, const char*, const char* format, va_list values)
    {
        auto* text = static_cast<std::string*>(message);
        if (text->empty()) {
            char buffer[512];
            std::vsnprintf(buffer, sizeof buffer, format, values);
            *text = buffer;
        }
        return 1;
    }
    static int ignore(TIFF*, void*, const char*, const char*, va_list) { return 1; }

    std::string m_message;
    MemoryTiff m_file;
    TIFF* m_tiff = nullptr;
    GTIF* m_keys = nullptr;
};

// A cell's place in a block, in the bits below a key's block number.
constexpr int kPlaceBits = 14;
static_assert((1 << kPlaceBits) == kGeoTiffBlockSize * kGeoTiffBlockSize);
constexpr std::size_t kBlockCells = std::size_t(kGeoTiffBlockSize) * kGeoTiffBlockSize;
constexpr std::size_t kBlockBytes = kBlockCells * sizeof(std::uint32_t);

// The listed cells of a tile in the file's order: by block, blocks row by
// row from the north, and inside a block by row from the north and column.
// Each key is the block's number in that order, shifted, and the cell's
// place in the block.
std::vector<std::uint64_t> cellsInFileOrder(const CountedBlocks& blocks, int noCells)
{
    const int perSide = noCells / kGeoTiffBlockSize;
    std::vector<std::uint64_t> keys;
    keys.reserve(blocks.cells().size());
    for (const std::uint32_t cell : blocks.cells()) {
        const int fromNorth = noCells - 1 - int(cell / std::uint32_t(noCells));
        const int column = int(cell % std::uint32_t(noCells));
        const std::uint64_t block = std::uint64_t(fromNorth / kGeoTiffBlockSize) * perSide +
                                    std::uint64_t(column / kGeoTiffBlockSize);
        const std::uint64_t place =
            std::uint64_t(fromNorth % kGeoTiffBlockSize) * kGeoTiffBlockSize +
            std::uint64_t(column % kGeoTiffBlockSize);
        keys.push_back(block << kPlaceBits | place);
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

// Writes block (blockX, blockY), blockY counted from the north: the sparse
// stream when there is one, otherwise the block's cells through libtiff's
// compressor.
bool writeBlock(TIFF* tiff, int blockX, int blockY, std::vector<unsigned char>* sparse,
                std::vector<std::uint32_t>& cells)
{
    const ttile_t tile = TIFFComputeTile(tiff, std::uint32_t(blockX * kGeoTiffBlockSize),
                                         std::uint32_t(blockY * kGeoTiffBlockSize), 0, 0);
    if (sparse != nullptr)
        return TIFFWriteRawTile(tiff, tile, sparse->data(), tmsize_t(sparse->size())) >= 0;
    // The file is in this machine's byte order, as the block is.
    return TIFFWriteEncodedTile(tiff, tile, cells.data(), tmsize_t(kBlockBytes)) >= 0;
}

// Writes the blocks of a tile whose counted cells are listed, each from
// its cells alone; a block of too many counts for that goes through the
// general compressor.
bool writeListedBlocks(TIFF* tiff, const TileCounts& counts, int noCells,
                       const CountedBlocks& blocks)
{
    const int perSide = noCells / kGeoTiffBlockSize;
    const std::vector<std::uint64_t> keys = cellsInFileOrder(blocks, noCells);
    std::vector<BlockByte> others;
    std::vector<unsigned char> compressed;
    std::vector<std::uint32_t> block;
    for (std::size_t first = 0; first < keys.size();) {
        const std::uint64_t number = keys[first] >> kPlaceBits;
        const int blockX = int(number % std::uint64_t(perSide));
        const int blockY = int(number / std::uint64_t(perSide));
        others.clear();
        std::size_t next = first;
        for (; next < keys.size() && keys[next] >> kPlaceBits == number; ++next) {
            const std::uint32_t place = std::uint32_t(keys[next] & ((1u << kPlaceBits) - 1));
            const std::size_t fromNorth =
                std::size_t(blockY) * kGeoTiffBlockSize + place / kGeoTiffBlockSize;
            const std::size_t column =
                std::size_t(blockX) * kGeoTiffBlockSize + place % kGeoTiffBlockSize;
            const std::uint32_t value =
                counts[(std::size_t(noCells) - 1 - fromNorth) * std::size_t(noCells) + column];
            // The file is in this machine's byte order.
            unsigned char bytes[sizeof value];
            std::memcpy(bytes, &value, sizeof value);
            for (std::uint32_t b = 0; b < sizeof value; ++b) {
                if (bytes[b] != 0)
                    others.push_back({place * std::uint32_t(sizeof value) + b, bytes[b]});
            }
        }
        first = next;
        if (others.empty())
            continue;
        const bool sparse = deflateSparseBlock(others, kBlockBytes, compressed);
        if (!sparse) {
            block.resize(kBlockCells);
            tileBlock(counts, noCells, blockX, blockY, block);
        }
        if (!writeBlock(tiff, blockX, blockY, sparse ? &compressed : nullptr, block))
            return false;
    }
    return true;
}

// Writes the blocks of a tile block by block, those that the counted blocks
// leave out, when they are known, unread.
bool writeCountedBlocks(TIFF* tiff, const TileCounts& counts, int noCells,
                        const CountedBlocks* blocks)
{
    std::vector<std::uint32_t> block(kBlockCells);
    std::vector<unsigned char> compressed;
    const int perSide = noCells / kGeoTiffBlockSize;
    for (int blockY = 0; blockY < perSide; ++blockY) {
        for (int blockX = 0; blockX < perSide; ++blockX) {
            // The file's rows run from the north, the counted blocks' from
            // the south.
            if ((blocks != nullptr && !blocks->counted(blockX, perSide - 1 - blockY)) ||
                !tileBlock(counts, noCells, blockX, blockY, block))
                continue;
            const bool sparse = deflateSparseBytes(
                reinterpret_cast<const unsigned char*>(block.data()), kBlockBytes, compressed);
            if (!writeBlock(tiff, blockX, blockY, sparse ? &compressed : nullptr, block))
                return false;
        }
    }
    return true;
}

// The tile through libtiff and libgeotiff.
bool writeTiffTile(const std::string& path, const TileGeometry& geometry, const TileIndex& index,
                   const TileCounts& counts, const CountedBlocks* blocks, const GeoKeyList* keys,
                   std::string& error)
{
    static const TIFFFieldInfo noDataField = {
        kNoDataTag,   -1,   -1,    TIFF_ASCII,
        FIELD_CUSTOM, true, false, const_cast<char*>("GDALNoDataValue")};
    const int noCells = geometry.noCells;
    const double tileSize = double(noCells) * geometry.cellSize;
    const double scale[3] = {double(geometry.cellSize), double(geometry.cellSize), 0.0};
    const double tiePoint[6] = {
        0.0, 0.0, 0.0, double(index.x) * tileSize, double(index.y + 1) * tileSize, 0.0};
    TiffWriting file(path);
    TIFF* tiff = file.tiff();
    bool ok = file.keys() != nullptr && TIFFMergeFieldInfo(tiff, &noDataField, 1) == 0;
    ok = ok && TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, std::uint32_t(noCells)) &&
         TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, std::uint32_t(noCells)) &&
         TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 32) &&
         TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1) &&
         TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT) &&
         TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK) &&
         TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
         TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE) &&
         TIFFSetField(tiff, TIFFTAG_TILEWIDTH, std::uint32_t(kGeoTiffBlockSize)) &&
         TIFFSetField(tiff, TIFFTAG_TILELENGTH, std::uint32_t(kGeoTiffBlockSize)) &&
         TIFFSetField(tiff, TIFFTAG_GEOPIXELSCALE, 3, scale) &&
         TIFFSetField(tiff, TIFFTAG_GEOTIEPOINTS, 6, tiePoint) &&
         TIFFSetField(tiff, kNoDataTag, "0") &&
         (keys == nullptr || (keys->setOn(file.keys()) && GTIFWriteKeys(file.keys()) != 0));
    // Makes the block offsets and sizes before any block is written: libtiff
    // makes them with the first block, and leaves both tags out of a file
    // without one, which neither libtiff nor GDAL then opens.
    ok = ok && TIFFWriteCheck(tiff, 1, "writeTiffTile") != 0;
    if (ok)
        ok = blocks != nullptr && blocks->cellsListed()
                 ? writeListedBlocks(tiff, counts, noCells, *blocks)
                 : writeCountedBlocks(tiff, counts, noCells, blocks);
    ok = ok && TIFFFlush(tiff) != 0;
    if (!ok) {
        error = "cannot write " + path + (file.message().empty() ? "" : ": " + file.message());
        return false;
    }
    return file.save(path, error);
}

} // namespace

bool writeGeoTiffTile(const GeoTiffWriter* gdal, const std::string& path,
                      const TileGeometry& geometry, const TileIndex& index,
                      const TileCounts& counts, const CountedBlocks* blocks, const GeoKeyList* keys,
                      const std::string& wkt, std::string& error)
{
    const bool written = keys != nullptr || wkt.empty()
                             ? writeTiffTile(path, geometry, index, counts, blocks, keys, error)
                             : gdal->writeTile(path, geometry, index, counts, wkt, error);
    if (!written)
        std::remove(path.c_str());
    return written;
}

} // namespace meshwright
