// The module that gives the engine what it needs of GDAL.
#include "meshwright/geotiff/blocks.h"
#include "meshwright/geotiff/gdal/gdalcrskeys.h"
#include "meshwright/geotiff/geotiffwriter.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal.h>
#include <vector>

namespace meshwright {

namespace {

// GDAL's messages go into error, not to standard error, for this thread.
class QuietGdalErrors
{
public:
    // Resetting the last error makes failed() and message() speak only of errors raised since this
    // object was made.
    QuietGdalErrors()
    {
        CPLPushErrorHandler(CPLQuietErrorHandler);
        CPLErrorReset();
    }
    // Pops the handler that the constructor pushed, so the object must end on the thread that made
    // it.
    ~QuietGdalErrors() { CPLPopErrorHandler(); }
    QuietGdalErrors(const QuietGdalErrors&) = delete;
    QuietGdalErrors& operator=(const QuietGdalErrors&) = delete;

    // True for CE_Failure and CE_Fatal, not for warnings.
    bool failed() const { return CPLGetLastErrorType() >= CE_Failure; }
    std::string message(const std::string& what) const
    {
        const char* text = CPLGetLastErrorMsg();
        // E.g. "cannot write a.tif: " followed by GDAL's message, or only the first part when GDAL
        // left no message.
        return what + (text != nullptr && *text != '\0' ? std::string(": ") + text : std::string());
    }
};

// The file as GDAL writes it, the CRS worked out by GDAL for this file.
bool writeThroughGdal(const std::string& path, const TileGeometry& geometry, const TileIndex& index,
                      const TileCounts& counts, const std::string& wkt, std::string& error)
{
    // Lives for the whole write, so GDAL errors from creation through close are caught.
    const QuietGdalErrors errors;
    GDALDriverH driver = geoTiffDriver();
    if (driver == nullptr) {
        error = "GDAL has no GeoTIFF driver";
        return false;
    }
    const std::string blockWidth = "BLOCKXSIZE=" + std::to_string(kGeoTiffBlockSize);
    const std::string blockHeight = "BLOCKYSIZE=" + std::to_string(kGeoTiffBlockSize);
    // SPARSE_OK lets blocks that are never written stay out of the file, so a tile stores only
    // blocks that hold a count; blocks are kGeoTiffBlockSize square to match tileBlock.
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
    // North-up: the origin is the tile's west and north edge, and cells step east by cellSize and
    // south by cellSize. Example: noCells 1024 and cellSize 0.5 give tileSize 512, so tile (2, -1)
    // starts at x 1024 and its north edge is 0.
    double transform[6] = {double(index.x) * tileSize,
                           double(geometry.cellSize),
                           0.0,
                           double(index.y + 1) * tileSize,
                           0.0,
                           -double(geometry.cellSize)};
    bool ok = GDALSetGeoTransform(dataset, transform) == CE_None &&
              GDALSetProjection(dataset, wkt.c_str()) == CE_None;
    GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
    // Zero is no data, so blocks left out read back as empty cells.
    ok = ok && GDALSetRasterNoDataValue(band, 0.0) == CE_None;
    std::vector<std::uint32_t> block(std::size_t(kGeoTiffBlockSize) * kGeoTiffBlockSize);
    const int blocks = noCells / kGeoTiffBlockSize;
    // Writing stops at the first failure; only blocks that tileBlock finds non-empty are written.
    for (int blockY = 0; ok && blockY < blocks; ++blockY) {
        for (int blockX = 0; ok && blockX < blocks; ++blockX) {
            if (tileBlock(counts, noCells, blockX, blockY, block))
                ok = GDALWriteBlock(band, blockX, blockY, block.data()) == CE_None;
        }
    }
    // Closed even after a failure; errors raised while GDAL flushes on close are still seen by
    // errors.failed().
    GDALClose(dataset);
    if (!ok || errors.failed()) {
        error = errors.message("cannot write " + path);
        return false;
    }
    return true;
}

// Forwards both calls of GeoTiffWriter to the GDAL code of this module.
class GdalGeoTiffWriter final : public GeoTiffWriter
{
public:
    std::unique_ptr<GeoKeyList> keysFromWkt(const std::string& wkt,
                                            std::string& error) const override
    {
        return gdalCrsKeys(wkt, error);
    }

    bool writeTile(const std::string& path, const TileGeometry& geometry, const TileIndex& index,
                   const TileCounts& counts, const std::string& wkt,
                   std::string& error) const override
    {
        return writeThroughGdal(path, geometry, index, counts, wkt, error);
    }
};

} // namespace

} // namespace meshwright

// C linkage and default visibility let geotiffmodule.cpp find this by name with dlsym; the writer
// is a function-local static, made on the first call, that lives until the process ends.
extern "C" __attribute__((visibility("default"))) const meshwright::GeoTiffWriter*
meshwright_geotiff_writer()
{
    static const meshwright::GdalGeoTiffWriter writer;
    return &writer;
}
