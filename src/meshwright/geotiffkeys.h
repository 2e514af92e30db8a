#pragma once

#include "meshwright/geotiffwriter.h"

#include <gdal.h>
#include <geotiff/geotiff.h>
#include <geotiff/xtiffio.h>
#include <memory>
#include <string>
#include <vector>

namespace meshwright {

// A TIFF file opened through libgeotiff, with its GeoTIFF keys; either is
// null when the file cannot be opened. Closed, and written when open for
// writing, when it goes.
struct GeoTiffFile
{
    TIFF* tiff;
    GTIF* keys;

    GeoTiffFile(const std::string& path, const char* mode);
    ~GeoTiffFile();
    GeoTiffFile(const GeoTiffFile&) = delete;
    GeoTiffFile& operator=(const GeoTiffFile&) = delete;
};

// GDAL's GeoTIFF driver, registered on first use; null when GDAL has none.
GDALDriverH geoTiffDriver();

// The GeoTIFF keys of a CRS as GDAL writes them, read back from a small file
// that GDAL wrote, to be written into the tiles with libgeotiff.
class GeoKeyList : public GeoTiffKeys
{
public:
    // Null, with the reason, when GDAL writes no keys for the CRS (WKT).
    static std::unique_ptr<GeoKeyList> fromWkt(const std::string& wkt, std::string& error);

    // Sets the keys on a GeoTIFF file being written (libgeotiff's handle);
    // the caller writes them with GTIFWriteKeys. May be called from several
    // threads at once, for different files.
    bool setOn(GTIF* keys) const;

private:
    struct Key
    {
        int id;
        int type;
        int count;
        std::vector<unsigned char> values; // count values of the type, or the text
    };
    std::vector<Key> m_keys;
};

} // namespace meshwright
