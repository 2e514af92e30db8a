/*
 * Keeps a CRS's GeoTIFF keys as raw value bytes. They are filled either from a file's keys by
 * readFrom or key by key through addShort, addDouble and addText. setOn then sets them on a
 * libgeotiff handle in the order they were added. Every add goes through add, which copies the
 * bytes it is given.
 */
#include "meshwright/geotiff/geokeylist.h"

namespace meshwright {

namespace {

// GeoTIFF's key numbers: configuration, geographic, projected and vertical
// keys all lie below this.
constexpr int kLastKeyId = 8192;

} // namespace

std::unique_ptr<GeoKeyList> GeoKeyList::readFrom(GTIF* keys)
{
    auto list = std::make_unique<GeoKeyList>();
    for (int id = 1; keys != nullptr && id < kLastKeyId; ++id) {
        int size = 0;
        tagtype_t type = TYPE_UNKNOWN;
        const int count = GTIFKeyInfo(keys, geokey_t(id), &size, &type);
        if (count <= 0 || size <= 0)
            continue;
        // One byte more than count values of size bytes, e.g. 7 bytes for three shorts.
        Key key{id, int(type), count, std::vector<unsigned char>(std::size_t(size) * count + 1)};
        if (GTIFKeyGet(keys, geokey_t(id), key.values.data(), 0, count) > 0)
            list->m_keys.push_back(std::move(key));
    }
    return list;
}

void GeoKeyList::add(geokey_t id, tagtype_t type, int count, const void* values, std::size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(values);
    m_keys.push_back(
        Key{int(id), int(type), count, std::vector<unsigned char>(bytes, bytes + size)});
}

void GeoKeyList::addShort(geokey_t id, int value)
{
    // Converted modulo 65536, so 70000 is kept as 4464.
    const auto number = static_cast<unsigned short>(value);
    add(id, TYPE_SHORT, 1, &number, sizeof number);
}

void GeoKeyList::addDouble(geokey_t id, double value)
{
    add(id, TYPE_DOUBLE, 1, &value, sizeof value);
}

void GeoKeyList::addText(geokey_t id, const std::string& text)
{
    // With its terminating zero, as GTIFKeyGet gives a text.
    add(id, TYPE_ASCII, int(text.size() + 1), text.c_str(), text.size() + 1);
}

bool GeoKeyList::setOn(GTIF* keys) const
{
    for (const Key& key : m_keys) {
        const auto id = geokey_t(key.id);
        const auto type = tagtype_t(key.type);
        const void* values = key.values.data();
        bool ok = false;
        // Text goes as a C string, several values through a pointer, a single short widened to int
        // and a single double by value, as GTIFKeySet's variadic form takes them; any other
        // single-valued type fails.
        if (type == TYPE_ASCII)
            ok = GTIFKeySet(keys, id, type, 0, static_cast<const char*>(values)) != 0;
        else if (key.count > 1)
            ok = GTIFKeySet(keys, id, type, key.count, values) != 0;
        else if (type == TYPE_SHORT)
            ok = GTIFKeySet(keys, id, type, 1, int(*static_cast<const unsigned short*>(values))) !=
                 0;
        else if (type == TYPE_DOUBLE)
            ok = GTIFKeySet(keys, id, type, 1, *static_cast<const double*>(values)) != 0;
        // The first refused key ends the call, with the earlier keys already set.
        if (!ok)
            return false;
    }
    return true;
}

} // namespace meshwright
