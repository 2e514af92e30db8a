/*
 * Opens a raster through GDAL and copies its size, geotransform, projection text, linear units,
 * whether no-data is zero and, for a 32-bit unsigned first band, all its cells into a TileRaster.
 */
#include "tileraster.h"

#include <QFile>
#include <gdal.h>
#include <ogr_srs_api.h>

namespace zendel::testsupport {

TileRaster readTileRaster(const QString& path)
{
    // The static initializer registers GDAL's drivers once, on the first call in the process.
    static const bool registered = [] {
        GDALAllRegister();
        return true;
    }();
    (void)registered;
    TileRaster raster;
    GDALDatasetH dataset = GDALOpen(QFile::encodeName(path).constData(), GA_ReadOnly);
    // A file that cannot be opened returns a raster whose opened flag is still false.
    if (dataset == nullptr)
        return raster;
    raster.opened = true;
    raster.width = GDALGetRasterXSize(dataset);
    raster.height = GDALGetRasterYSize(dataset);
    GDALGetGeoTransform(dataset, raster.transform);
    raster.wkt = GDALGetProjectionRef(dataset);
    if (OGRSpatialReferenceH srs = GDALGetSpatialRef(dataset); srs != nullptr)
        raster.linearUnits = OSRGetLinearUnits(srs, nullptr);
    GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
    int hasNoData = 0;
    const double noData = GDALGetRasterNoDataValue(band, &hasNoData);
    raster.noDataIsZero = hasNoData && noData == 0.0;
    if (GDALGetRasterDataType(band) == GDT_UInt32) {
        raster.cells.resize(std::size_t(raster.width) * std::size_t(raster.height));
        // The whole band is read in one call, and on failure cells is cleared, so an empty vector
        // means either a wrong type or a failed read.
        if (GDALRasterIO(band, GF_Read, 0, 0, raster.width, raster.height, raster.cells.data(),
                         raster.width, raster.height, GDT_UInt32, 0, 0) != CE_None)
            raster.cells.clear();
    }
    GDALClose(dataset);
    return raster;
}

} // namespace zendel::testsupport
