#pragma once

#include <geotiff/geotiff.h>
#include <memory>
#include <string>
#include <vector>

namespace meshwright {

// The GeoTIFF keys of a CRS as GDAL writes them, read back from a file that
// GDAL wrote, to be written into the tiles with libgeotiff. They travel
// between processes as bytes (see encode).
class GeoKeyList
{
public:
    // Every key of the file; empty when it has none.
    static std::unique_ptr<GeoKeyList> readFrom(GTIF* keys);
    // The keys that encode() gave; null, with the reason, when the bytes
    // are not such keys.
    static std::unique_ptr<GeoKeyList> decode(const std::string& bytes, std::string& error);

    bool empty() const { return m_keys.empty(); }
    std::string encode() const;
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
    std::vector<Key> m_keys;
};

} // namespace meshwright
