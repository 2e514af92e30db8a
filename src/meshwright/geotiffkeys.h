#pragma once

#include <gdal.h>
#include <memory>
#include <string>
#include <vector>

namespace meshwright {

// GDAL's GeoTIFF driver, registered on first use; null when GDAL has none.
GDALDriverH geoTiffDriver();

// The GeoTIFF keys that embed a CRS, worked out once and then written into
// any number of files. GDAL works the keys out anew for every file it gives
// a CRS, and for a CRS without a code of its own that means searching the
// coordinate library's database for each file, milliseconds apiece and
// serialised between threads: for a grid of many tiles, more than all the
// rest of finishing.
class GeoTiffKeys
{
public:
    // The keys GDAL writes for the CRS (WKT); null, with the reason, when it
    // writes none.
    static std::unique_ptr<GeoTiffKeys> fromWkt(const std::string& wkt, std::string& error);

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
