// The module that writes the grid's GeoTIFF tiles through GDAL.
#include "meshwright/geotiffkeys.h"
#include "meshwright/geotiffwriter.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <cstdio>
#include <gdal.h>
#include <vector>

namespace meshwright {

namespace {

// GDAL's messages go into error, not to standard error, for this thread.
class QuietGdalErrors
{
public:
    QuietGdalErrors()
    {
        CPLPushErrorHandler(CPLQuietErrorHandler);
        CPLErrorReset();
    }
    ~QuietGdalErrors() { CPLPopErrorHandler(); }
    QuietGdalErrors(const QuietGdalErrors&) = delete;
    QuietGdalErrors& operator=(const QuietGdalErrors&) = delete;

    bool failed() const { return CPLGetLastErrorType() >= CE_Failure; }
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

bool writeTiff(const std::string& path, const TileGeometry& geometry, const TileIndex& index,
               const TileCounts& counts, const GeoKeyList* keys, const std::string& wkt,
               std::string& error)
{
    const QuietGdalErrors errors;
    GDALDriverH driver = geoTiffDriver();
    if (driver == nullptr) {
        error = "GDAL has no GeoTIFF driver";
        return false;
    }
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
    double transform[6] = {double(index.x) * tileSize,
                           double(geometry.cellSize),
                           0.0,
                           double(index.y + 1) * tileSize,
                           0.0,
                           -double(geometry.cellSize)};
    bool ok =
        GDALSetGeoTransform(dataset, transform) == CE_None &&
        (keys != nullptr || wkt.empty() || GDALSetProjection(dataset, wkt.c_str()) == CE_None);
    GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
    ok = ok && GDALSetRasterNoDataValue(band, 0.0) == CE_None;
    std::vector<std::uint32_t> block(std::size_t(kGeoTiffBlockSize) * kGeoTiffBlockSize);
    const int blocks = noCells / kGeoTiffBlockSize;
    for (int blockY = 0; ok && blockY < blocks; ++blockY) {
        for (int blockX = 0; ok && blockX < blocks; ++blockX) {
            if (blockOf(counts, noCells, blockX, blockY, block))
                ok = GDALWriteBlock(band, blockX, blockY, block.data()) == CE_None;
        }
    }
    GDALClose(dataset);
    if (!ok || errors.failed()) {
        error = errors.message("cannot write " + path);
        return false;
    }
    return keys == nullptr || keys->writeInto(path, error);
}

class GdalGeoTiffWriter final : public GeoTiffWriter
{
public:
    std::unique_ptr<GeoTiffKeys> keysFromWkt(const std::string& wkt,
                                             std::string& error) const override
    {
        return GeoKeyList::fromWkt(wkt, error);
    }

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

extern "C" __attribute__((visibility("default"))) const meshwright::GeoTiffWriter*
meshwright_geotiff_writer()
{
    static const meshwright::GdalGeoTiffWriter writer;
    return &writer;
}
