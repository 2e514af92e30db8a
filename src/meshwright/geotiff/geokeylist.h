#pragma once

#include <geotiff/geotiff.h>
#include <memory>
#include <string>
#include <vector>

namespace meshwright {

// The GeoTIFF keys of a CRS, to be written into the tiles with libgeotiff:
// made by the engine for the CRSs it knows, or read back from a file that
// GDAL wrote for any other.
class GeoKeyList
{
public:
    // Every key of the file; empty when it has none.
    static std::unique_ptr<GeoKeyList> readFrom(GTIF* keys);

    void addShort(geokey_t id, int value);
    void addDouble(geokey_t id, double value);
    void addText(geokey_t id, const std::string& text);

    bool empty() const { return m_keys.empty(); }
    // Sets the keys on a GeoTIFF file being written; the caller writes them
    // with GTIFWriteKeys. May be called from several threads at once, for
    // different files.
    bool setOn(GTIF* keys) const;

private:
    struct Key
    {
        int id;
        int type;
        int count;
        std::vector<unsigned char> values; // count values of the type, or the text
    };
    void add(geokey_t id, tagtype_t type, int count, const void* values, std::size_t size);

    std::vector<Key> m_keys;
};

} // namespace meshwright
