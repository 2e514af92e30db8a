/*
 * Gets the GeoTIFF keys that GDAL would write for a CRS. It lets GDAL write a 16 by 16 one-band
 * GeoTIFF with that projection into a temporary file, reads the keys back with libgeotiff, and
 * removes the file. The GTiff driver is registered once per process through geoTiffDriver.
 */
#include "meshwright/geotiff/gdal/gdalcrskeys.h"

#include <cpl_error.h>
#include <cstdio>
#include <cstdlib>
#include <gdal_frmts.h>
#include <geotiff/xtiffio.h>
#include <mutex>
#include <unistd.h>

namespace meshwright {

GDALDriverH geoTiffDriver()
{
    static std::once_flag registered;
    // call_once runs the registration a single time even when several threads ask at once.
    std::call_once(registered, [] { GDALRegister_GTiff(); });
    return GDALGetDriverByName("GTiff");
}

std::unique_ptr<GeoKeyList> gdalCrsKeys(const std::string& wkt, std::string& error)
{
    char path[] = "/tmp/meshwright-crs-XXXXXX";
    // mkstemp makes the file under a unique name; the descriptor is closed at once, since GDAL
    // opens the path itself.
    const int fd = ::mkstemp(path);
    if (fd < 0) {
        error = "cannot make a temporary file for the CRS";
        return nullptr;
    }
    ::close(fd);
    // GDAL's messages are kept off standard error while it writes; the handler is popped before
    // the file is read back.
    CPLPushErrorHandler(CPLQuietErrorHandler);
    GDALDatasetH dataset = GDALCreate(geoTiffDriver(), path, 16, 16, 1, GDT_Byte, nullptr);
    const bool written = dataset != nullptr && GDALSetProjection(dataset, wkt.c_str()) == CE_None;
    // GDALClose flushes the keys to disk, so the file is read only after it.
    if (dataset != nullptr)
        GDALClose(dataset);
    CPLPopErrorHandler();

    std::unique_ptr<GeoKeyList> keys;
    if (written) {
        TIFF* tiff = XTIFFOpen(path, "r");
        GTIF* fileKeys = tiff != nullptr ? GTIFNew(tiff) : nullptr;
        keys = GeoKeyList::readFrom(fileKeys);
        if (fileKeys != nullptr)
            GTIFFree(fileKeys);
        if (tiff != nullptr)
            XTIFFClose(tiff);
    }
    // Removed whether or not the keys could be read.
    std::remove(path);
    if (!keys || keys->empty()) {
        error = "GDAL gives the CRS no GeoTIFF keys";
        return nullptr;
    }
    return keys;
}

} // namespace meshwright
