/*
 * Works out the GeoTIFF keys of a CRS by having GDAL write a tiny GeoTIFF with that CRS to a
 * temporary file. It then reads every key back through libgeotiff into a list, which setOn()
 * replays onto the files being written. GeoTiffFile pairs the libtiff handle with the key handle
 * made from it.
 */
#include "meshwright/geotiffkeys.h"

#include <cpl_error.h>
#include <cstdio>
#include <cstdlib>
#include <gdal_frmts.h>
#include <geotiff/geotiff.h>
#include <geotiff/xtiffio.h>
#include <mutex>
#include <unistd.h>

namespace meshwright {

namespace {

// GeoTIFF's key numbers: configuration, geographic, projected and vertical
// keys all lie below this.
constexpr int kLastKeyId = 8192;

} // namespace

GeoTiffFile::GeoTiffFile(const std::string& path, const char* mode)
    : tiff(XTIFFOpen(path.c_str(), mode)), keys(tiff != nullptr ? GTIFNew(tiff) : nullptr)
{
}

GeoTiffFile::~GeoTiffFile()
{
    if (keys != nullptr)
        GTIFFree(keys);
    if (tiff != nullptr)
        XTIFFClose(tiff);
}

GDALDriverH geoTiffDriver()
{
    static std::once_flag registered;
    // call_once registers the driver only once, even when several threads ask for it at the same
    // time.
    std::call_once(registered, [] { GDALRegister_GTiff(); });
    return GDALGetDriverByName("GTiff");
}

std::unique_ptr<GeoKeyList> GeoKeyList::fromWkt(const std::string& wkt, std::string& error)
{
    // A small GeoTIFF with the CRS, written by GDAL, tells the keys.
    char path[] = "/tmp/meshwright-crs-XXXXXX";
    // mkstemp makes a file with a unique name; only the name is kept, because GDAL opens the file
    // itself.
    const int fd = ::mkstemp(path);
    if (fd < 0) {
        error = "cannot make a temporary file for the CRS";
        return nullptr;
    }
    ::close(fd);
    CPLPushErrorHandler(CPLQuietErrorHandler);
    // The raster is 16 by 16 with one byte band; its pixels never matter, only the keys GDAL
    // writes with the CRS.
    GDALDatasetH dataset = GDALCreate(geoTiffDriver(), path, 16, 16, 1, GDT_Byte, nullptr);
    const bool written = dataset != nullptr && GDALSetProjection(dataset, wkt.c_str()) == CE_None;
    if (dataset != nullptr)
        GDALClose(dataset);
    CPLPopErrorHandler();

    auto keys = std::unique_ptr<GeoKeyList>(new GeoKeyList);
    if (written) {
        // The file is opened only after GDALClose, so it holds everything GDAL wrote.
        const GeoTiffFile file(path, "r");
        // Every id from 1 up to the limit is asked for; an id the file lacks gives no count and is
        // skipped.
        for (int id = 1; file.keys != nullptr && id < kLastKeyId; ++id) {
            int size = 0;
            tagtype_t type = TYPE_UNKNOWN;
            const int count = GTIFKeyInfo(file.keys, geokey_t(id), &size, &type);
            if (count <= 0 || size <= 0)
                continue;
            // The vector starts zeroed and is one byte longer than the values, so an ASCII key's
            // text stays zero-terminated when setOn passes it on as a C string.
            Key key{id, int(type), count,
                    std::vector<unsigned char>(std::size_t(size) * count + 1)};
            if (GTIFKeyGet(file.keys, geokey_t(id), key.values.data(), 0, count) > 0)
                keys->m_keys.push_back(std::move(key));
        }
    }
    std::remove(path);
    if (keys->m_keys.empty()) {
        error = "GDAL gives the CRS no GeoTIFF keys";
        return nullptr;
    }
    return keys;
}

// Replays each key in the calling form its type needs: text as a C string, several values through
// the array, a single short widened to int, a single double by value. A single value of any other
// type, or a key libgeotiff refuses, stops it with false.
bool GeoKeyList::setOn(GTIF* keys) const
{
    for (const Key& key : m_keys) {
        const auto id = geokey_t(key.id);
        const auto type = tagtype_t(key.type);
        const void* values = key.values.data();
        bool ok = false;
        if (type == TYPE_ASCII)
            ok = GTIFKeySet(keys, id, type, 0, static_cast<const char*>(values)) != 0;
        else if (key.count > 1)
            ok = GTIFKeySet(keys, id, type, key.count, values) != 0;
        else if (type == TYPE_SHORT)
            ok = GTIFKeySet(keys, id, type, 1, int(*static_cast<const unsigned short*>(values))) !=
                 0;
        else if (type == TYPE_DOUBLE)
            ok = GTIFKeySet(keys, id, type, 1, *static_cast<const double*>(values)) != 0;
        if (!ok)
            return false;
    }
    return true;
}

} // namespace meshwright
