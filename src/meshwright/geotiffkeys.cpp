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

struct TiffFile
{
    TIFF* tiff;
    GTIF* keys;

    TiffFile(const std::string& path, const char* mode)
        : tiff(XTIFFOpen(path.c_str(), mode)), keys(tiff != nullptr ? GTIFNew(tiff) : nullptr)
    {
    }
    ~TiffFile()
    {
        if (keys != nullptr)
            GTIFFree(keys);
        if (tiff != nullptr)
            XTIFFClose(tiff);
    }
    TiffFile(const TiffFile&) = delete;
    TiffFile& operator=(const TiffFile&) = delete;
};

} // namespace

GDALDriverH geoTiffDriver()
{
    static std::once_flag registered;
    std::call_once(registered, [] { GDALRegister_GTiff(); });
    return GDALGetDriverByName("GTiff");
}

std::unique_ptr<GeoKeyList> GeoKeyList::fromWkt(const std::string& wkt, std::string& error)
{
    // A small GeoTIFF with the CRS, written by GDAL, tells the keys.
    char path[] = "/tmp/meshwright-crs-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) {
        error = "cannot make a temporary file for the CRS";
        return nullptr;
    }
    ::close(fd);
    CPLPushErrorHandler(CPLQuietErrorHandler);
    GDALDatasetH dataset = GDALCreate(geoTiffDriver(), path, 16, 16, 1, GDT_Byte, nullptr);
    const bool written = dataset != nullptr && GDALSetProjection(dataset, wkt.c_str()) == CE_None;
    if (dataset != nullptr)
        GDALClose(dataset);
    CPLPopErrorHandler();

    auto keys = std::unique_ptr<GeoKeyList>(new GeoKeyList);
    if (written) {
        const TiffFile file(path, "r");
        for (int id = 1; file.keys != nullptr && id < kLastKeyId; ++id) {
            int size = 0;
            tagtype_t type = TYPE_UNKNOWN;
            const int count = GTIFKeyInfo(file.keys, geokey_t(id), &size, &type);
            if (count <= 0 || size <= 0)
                continue;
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

bool GeoKeyList::writeInto(const std::string& path, std::string& error) const
{
    bool ok = true;
    {
        const TiffFile file(path, "r+");
        ok = file.keys != nullptr;
        for (const Key& key : m_keys) {
            if (!ok)
                break;
            const auto id = geokey_t(key.id);
            const auto type = tagtype_t(key.type);
            const void* values = key.values.data();
            if (type == TYPE_ASCII)
                ok = GTIFKeySet(file.keys, id, type, 0, static_cast<const char*>(values)) != 0;
            else if (key.count > 1)
                ok = GTIFKeySet(file.keys, id, type, key.count, values) != 0;
            else if (type == TYPE_SHORT)
                ok = GTIFKeySet(file.keys, id, type, 1,
                                int(*static_cast<const unsigned short*>(values))) != 0;
            else if (type == TYPE_DOUBLE)
                ok = GTIFKeySet(file.keys, id, type, 1, *static_cast<const double*>(values)) != 0;
            else
                ok = false;
        }
        ok = ok && GTIFWriteKeys(file.keys) != 0;
    }
    if (!ok)
        error = "cannot write the CRS into " + path;
    return ok;
}

} // namespace meshwright
