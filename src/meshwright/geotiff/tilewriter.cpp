#include "meshwright/geotiff/tilewriter.h"

#include "meshwright/geotiff/blocks.h"
#include "meshwright/geotiff/memorytiff.h"
#include "meshwright/geotiff/sparsedeflate.h"

#include <cstdarg>
#include <cstdio>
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
    std::vector<std::uint32_t> block(std::size_t(kGeoTiffBlockSize) * kGeoTiffBlockSize);
    std::vector<unsigned char> compressed;
    const int perSide = noCells / kGeoTiffBlockSize;
    for (int blockY = 0; ok && blockY < perSide; ++blockY) {
        for (int blockX = 0; ok && blockX < perSide; ++blockX) {
            // The file's rows run from the north, the counted blocks' from
            // the south.
            if ((blocks != nullptr && !blocks->counted(blockX, perSide - 1 - blockY)) ||
                !tileBlock(counts, noCells, blockX, blockY, block))
                continue;
            const ttile_t tile = TIFFComputeTile(tiff, std::uint32_t(blockX * kGeoTiffBlockSize),
                                                 std::uint32_t(blockY * kGeoTiffBlockSize), 0, 0);
            // The file is in this machine's byte order, as the block is.
            const auto* bytes = reinterpret_cast<const unsigned char*>(block.data());
            const std::size_t size = block.size() * sizeof(std::uint32_t);
            if (deflateSparseBytes(bytes, size, compressed))
                ok = TIFFWriteRawTile(tiff, tile, compressed.data(), tmsize_t(compressed.size())) >=
                     0;
            else
                ok = TIFFWriteEncodedTile(tiff, tile, block.data(), tmsize_t(size)) >= 0;
        }
    }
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
