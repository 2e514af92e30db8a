// The module that writes the grid's GeoTIFF tiles through GDAL.
#include "meshwright/geotiffkeys.h"
#include "meshwright/geotiffwriter.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <cstdarg>
#include <cstdio>
#include <gdal.h>
#include <mutex>
#include <vector>

namespace meshwright {

namespace {

// GDAL's messages go into error, not to standard error, for this thread.
class QuietGdalErrors
{
public:
    // Pushes the quiet handler and clears GDAL's last error, so that failed() and message() see
    // only errors raised on this thread after construction.
    QuietGdalErrors()
    {
        CPLPushErrorHandler(CPLQuietErrorHandler);
        CPLErrorReset();
    }
    // Pops the handler when the object goes out of scope, so each return path puts back the
    // handler that was there before.
    ~QuietGdalErrors() { CPLPopErrorHandler(); }
    QuietGdalErrors(const QuietGdalErrors&) = delete;
    QuietGdalErrors& operator=(const QuietGdalErrors&) = delete;

    // Only CE_Failure and CE_Fatal count, since they rank above it; a CE_Warning leaves the write
    // counted as done.
    bool failed() const { return CPLGetLastErrorType() >= CE_Failure; }
    // Appends GDAL's last message after a colon when there is one, e.g. "cannot write t.tif: <GDAL
    // text>"; otherwise returns what unchanged.
    std::string message(const std::string& what) const
    {
        const char* text = CPLGetLastErrorMsg();
        return what + (text != nullptr && *text != '\0' ? std::string(": ") + text : std::string());
    }
};

// Copies one block out of the tile, rows from north to south; false when
// every cell of it is empty.
bool blockOf(const TileCounts& counts, int noCells, int blockX, int blockY,
             std::vector<std::uint32_t>& block)
{
    // The counts hold noCells rows from the south, each noCells wide, and noCells must be a
    // multiple of kGeoTiffBlockSize. With noCells 256 and blocks of 128, blockY 0 row 0 reads row
    // 255 of the counts and blockY 1 row 127 reads row 0.
    bool any = false;
    for (int row = 0; row < kGeoTiffBlockSize; ++row) {
        // Row 0 of the file is the tile's northernmost row of cells.
        const std::size_t fromSouth = std::size_t(noCells - 1 - (blockY * kGeoTiffBlockSize + row));
        const std::uint32_t* source = counts.data() + fromSouth * std::size_t(noCells) +
                                      std::size_t(blockX) * kGeoTiffBlockSize;
        std::uint32_t* target = block.data() + std::size_t(row) * kGeoTiffBlockSize;
        for (int column = 0; column < kGeoTiffBlockSize; ++column) {
            target[column] = source[column];
            any |= source[column] != 0;
        }
    }
    return any;
}

// The file as GDAL writes it, the CRS worked out by GDAL for this file.
bool writeThroughGdal(const std::string& path, const TileGeometry& geometry, const TileIndex& index,
                      const TileCounts& counts, const std::string& wkt, std::string& error)
{
    // Declared first so that it outlives GDALClose below, and errors raised while closing still
    // reach failed().
    const QuietGdalErrors errors;
    GDALDriverH driver = geoTiffDriver();
    if (driver == nullptr) {
        error = "GDAL has no GeoTIFF driver";
        return false;
    }
    // Blocks of kGeoTiffBlockSize match the loop below, so each GDALWriteBlock call fills exactly
    // one TIFF tile.
    const std::string blockWidth = "BLOCKXSIZE=" + std::to_string(kGeoTiffBlockSize);
    const std::string blockHeight = "BLOCKYSIZE=" + std::to_string(kGeoTiffBlockSize);
    const char* const options[] = {
        "TILED=YES",        "COMPRESS=DEFLATE",  "SPARSE_OK=TRUE", "BIGTIFF=IF_SAFER",
        blockWidth.c_str(), blockHeight.c_str(), nullptr};
    const int noCells = geometry.noCells;
    GDALDatasetH dataset = GDALCreate(driver, path.c_str(), noCells, noCells, 1, GDT_UInt32,
                                      const_cast<char**>(options));
    if (dataset == nullptr) {
        error = errors.message("cannot create " + path);
        return false;
    }
    const double tileSize = double(noCells) * geometry.cellSize;
    // North-west corner of the tile with a negative row step, because file rows run from the
    // north. With cellSize 100, noCells 256 and index (2, 3), tileSize is 25600 and the origin is
    // (51200, 102400).
    double transform[6] = {double(index.x) * tileSize,
                           double(geometry.cellSize),
                           0.0,
                           double(index.y + 1) * tileSize,
                           0.0,
                           -double(geometry.cellSize)};
    bool ok = GDALSetGeoTransform(dataset, transform) == CE_None &&
              GDALSetProjection(dataset, wkt.c_str()) == CE_None;
    GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
    // A no-data value of 0 makes the unwritten sparse blocks read back as no data rather than as
    // counts of zero.
    ok = ok && GDALSetRasterNoDataValue(band, 0.0) == CE_None;
    std::vector<std::uint32_t> block(std::size_t(kGeoTiffBlockSize) * kGeoTiffBlockSize);
    const int blocks = noCells / kGeoTiffBlockSize;
    for (int blockY = 0; ok && blockY < blocks; ++blockY) {
        for (int blockX = 0; ok && blockX < blocks; ++blockX) {
            // Empty blocks are skipped, and SPARSE_OK leaves them out of the file. The loop stops
            // at the first failed write.
            if (blockOf(counts, noCells, blockX, blockY, block))
                ok = GDALWriteBlock(band, blockX, blockY, block.data()) == CE_None;
        }
    }
    // Closed on every path, because closing is what completes the file; errors from the close are
    // caught by the check below.
    GDALClose(dataset);
    if (!ok || errors.failed()) {
        error = errors.message("cannot write " + path);
        return false;
    }
    return true;
}

// GDAL's tag for the no-data value, which libtiff does not know.
constexpr ttag_t kNoDataTag = 42113;

// A TIFF file opened for writing with libgeotiff's tags, libtiff's messages
// kept for the caller rather than printed.
class TiffWriting
{
public:
    // libgeotiff's tags are registered once for the whole process, even when several threads
    // construct this class at the same moment.
    explicit TiffWriting(const std::string& path)
    {
        static std::once_flag tagsRegistered;
        std::call_once(tagsRegistered, [] { XTIFFInitialize(); });
        TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
        TIFFOpenOptionsSetErrorHandlerExtR(options, &TiffWriting::keepFirst, &m_message);
        TIFFOpenOptionsSetWarningHandlerExtR(options, &TiffWriting::ignore, nullptr);
        // Unlike the in-memory path, libtiff writes straight to path here.
        m_tiff = TIFFOpenExt(path.c_str(), "w", options);
        TIFFOpenOptionsFree(options);
        // There are keys only when the open succeeded, so a null keys() means the open failed.
        m_keys = m_tiff != nullptr ? GTIFNew(m_tiff) : nullptr;
    }
    // The keys are freed before the TIFF they refer to is closed, and closing completes the file
    // on disk.
    ~TiffWriting()
    {
        if (m_keys != nullptr)
            GTIFFree(m_keys);
        if (m_tiff != nullptr)
            TIFFClose(m_tiff);
    }
    TiffWriting(const TiffWriting&) = delete;
    TiffWriting& operator=(const TiffWriting&) = delete;

    TIFF* tiff() const { return m_tiff; }
    GTIF* keys() const { return m_keys; }
    const std::string& message() const { return m_message; }

private:
    // Keeps only the first error, which is usually the cause, cut to 511 characters. Returning 1
    // tells libtiff the message has been handled.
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
    TIFF* m_tiff = nullptr;
    GTIF* m_keys = nullptr;
};

// The file written with libtiff and libgeotiff alone, as GDAL writes it:
// GDAL takes milliseconds to create and close a dataset, more than the
// writing of a tile's blocks. Blocks without a count are not written, which
// leaves their offsets and sizes zero: a sparse file, as GDAL's SPARSE_OK
// makes it.
bool writeThroughLibtiff(const std::string& path, const TileGeometry& geometry,
                         const TileIndex& index, const TileCounts& counts, const GeoKeyList* keys,
                         std::string& error)
{
    // Registers GDAL's no-data tag as an ASCII field, so that TIFFSetField accepts tag 42113
    // below.
    static const TIFFFieldInfo noDataField = {
        kNoDataTag,   -1,   -1,    TIFF_ASCII,
        FIELD_CUSTOM, true, false, const_cast<char*>("GDALNoDataValue")};
    const int noCells = geometry.noCells;
    const double tileSize = double(noCells) * geometry.cellSize;
    const double scale[3] = {double(geometry.cellSize), double(geometry.cellSize), 0.0};
    // Ties raster cell (0, 0) to the tile's north-west corner, the same origin that
    // writeThroughGdal's geotransform gives.
    const double tiePoint[6] = {
        0.0, 0.0, 0.0, double(index.x) * tileSize, double(index.y + 1) * tileSize, 0.0};
    const TiffWriting file(path);
    TIFF* tiff = file.tiff();
    // Each step runs only while ok holds, so the first failure skips everything after it and
    // leaves its libtiff message in file.message().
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
    const int blocks = noCells / kGeoTiffBlockSize;
    for (int blockY = 0; ok && blockY < blocks; ++blockY) {
        for (int blockX = 0; ok && blockX < blocks; ++blockX) {
            // Blocks without a count are never written, which leaves their offsets and sizes zero.
            if (!blockOf(counts, noCells, blockX, blockY, block))
                continue;
            // Turns the block's top-left pixel into libtiff's tile number; rows are counted from
            // the north, as in blockOf.
            const ttile_t tile = TIFFComputeTile(tiff, std::uint32_t(blockX * kGeoTiffBlockSize),
                                                 std::uint32_t(blockY * kGeoTiffBlockSize), 0, 0);
            ok = TIFFWriteEncodedTile(tiff, tile, block.data(),
                                      tmsize_t(block.size() * sizeof(std::uint32_t))) >= 0;
        }
    }
    // Writes the directory and block offsets; the file itself is closed when file goes out of
    // scope at return.
    ok = ok && TIFFFlush(tiff) != 0;
    if (!ok)
        error = "cannot write " + path + (file.message().empty() ? "" : ": " + file.message());
    return ok;
}

// Chooses the route: GDAL when there is a CRS in WKT but no keys, libtiff otherwise, including
// when there is no CRS at all.
bool writeTiff(const std::string& path, const TileGeometry& geometry, const TileIndex& index,
               const TileCounts& counts, const GeoKeyList* keys, const std::string& wkt,
               std::string& error)
{
    // Without keys, only GDAL can embed the CRS.
    if (keys == nullptr && !wkt.empty())
        return writeThroughGdal(path, geometry, index, counts, wkt, error);
    return writeThroughLibtiff(path, geometry, index, counts, keys, error);
}

// The writer the module hands out. Its keys come from GeoKeyList::fromWkt, and writeTile casts
// them back to that type.
class GdalGeoTiffWriter final : public GeoTiffWriter
{
public:
    std::unique_ptr<GeoTiffKeys> keysFromWkt(const std::string& wkt,
                                             std::string& error) const override
    {
        return GeoKeyList::fromWkt(wkt, error);
    }

    // The static_cast is valid only for keys made by keysFromWkt above; a null pointer stays null.
    bool writeTile(const std::string& path, const TileGeometry& geometry, const TileIndex& index,
                   const TileCounts& counts, const GeoTiffKeys* keys, const std::string& wkt,
                   std::string& error) const override
    {
        // The engine passes back only keys that this writer made.
        return writeTiff(path, geometry, index, counts, static_cast<const GeoKeyList*>(keys), wkt,
                         error);
    }
};

} // namespace

} // namespace meshwright

// The module's C entry point. It returns the same function-local static writer on every call, and
// that writer is created once, thread-safely.
extern "C" __attribute__((visibility("default"))) const meshwright::GeoTiffWriter*
meshwright_geotiff_writer()
{
    static const meshwright::GdalGeoTiffWriter writer;
    return &writer;
}
