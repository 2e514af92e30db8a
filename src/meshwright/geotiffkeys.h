#pragma once

#include "meshwright/geotiffwriter.h"

#include <gdal.h>
#include <memory>
#include <string>
#include <vector>

namespace meshwright {

// GDAL's GeoTIFF driver, registered on first use; null when GDAL has none.
GDALDriverH geoTiffDriver();

// The GeoTIFF keys of a CRS as GDAL writes them, read back from a small file
// that GDAL wrote, to be written into the tiles with libgeotiff.
class GeoKeyList : public GeoTiffKeys
{
public:
    // Null, with the reason, when GDAL writes no keys for the CRS (WKT).
    static std::unique_ptr<GeoKeyList> fromWkt(const std::string& wkt, std::string& error);

    // Adds the keys to a finished GeoTIFF file. May be called from several
    // threads at once, for different files.
    bool writeInto(const std::string& path, std::string& error) const;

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
