/*
 * Carries a CRS's GeoTIFF keys as raw value bytes. readFrom pulls every key numbered below
 * kLastKeyId out of an open libgeotiff handle. encode and decode turn the list into a flat byte
 * string and back, so it can pass between processes. setOn hands each key to GTIFKeySet on another
 * handle, in the order the keys were read or decoded. decode checks every field before it trusts a
 * length, so short or damaged bytes give null with a message instead of a list.
 */
#include "meshwright/geokeylist.h"

#include <cstdint>
#include <cstring>

namespace meshwright {

namespace {

// GeoTIFF's key numbers: configuration, geographic, projected and vertical
// keys all lie below this.
constexpr int kLastKeyId = 8192;
// No key holds more values than a GeoTIFF directory can.
constexpr std::uint32_t kMaxValueBytes = 1 << 20;

// Writes the four bytes in this machine's byte order; takeNumber reads them back the same way.
void appendNumber(std::string& bytes, std::uint32_t number)
{
    char field[sizeof number];
    std::memcpy(field, &number, sizeof number);
    bytes.append(field, sizeof field);
}

bool takeNumber(const std::string& bytes, std::size_t& at, std::uint32_t& number)
{
    // The check is a subtraction so it cannot overflow, and at never passes bytes.size(), because
    // it only grows by amounts already checked against what remains.
    if (bytes.size() - at < sizeof number)
        return false;
    std::memcpy(&number, bytes.data() + at, sizeof number);
    at += sizeof number;
    return true;
}

// The bytes of one value of a key's type; 0 for types that keys do not use.
std::size_t valueSize(std::uint32_t type)
{
    switch (type) {
    case TYPE_ASCII:
        return 1;
    case TYPE_SHORT:
        return sizeof(unsigned short);
    case TYPE_DOUBLE:
        return sizeof(double);
    default:
        return 0;
    }
}

} // namespace

std::unique_ptr<GeoKeyList> GeoKeyList::readFrom(GTIF* keys)
{
    auto list = std::make_unique<GeoKeyList>();
    // Asks for every key number from 1 up; GTIFKeyInfo gives a count of zero or less for a key the
    // file lacks, and that key is skipped.
    for (int id = 1; keys != nullptr && id < kLastKeyId; ++id) {
        int size = 0;
        tagtype_t type = TYPE_UNKNOWN;
        const int count = GTIFKeyInfo(keys, geokey_t(id), &size, &type);
        if (count <= 0 || size <= 0)
            continue;
        // The buffer holds one byte more than count values of size bytes, and encode stores that
        // whole length: one double gives 9 bytes, which decode's check valueSize(type) * count <=
        // size accepts (8 <= 9).
        Key key{id, int(type), count, std::vector<unsigned char>(std::size_t(size) * count + 1)};
        // A key is kept only when GTIFKeyGet fills it with more than zero values.
        if (GTIFKeyGet(keys, geokey_t(id), key.values.data(), 0, count) > 0)
            list->m_keys.push_back(std::move(key));
    }
    return list;
}

// Per key: id, type, count and the number of value bytes, each a 32-bit
// number of this machine, then the value bytes.
std::string GeoKeyList::encode() const
{
    std::string bytes;
    for (const Key& key : m_keys) {
        appendNumber(bytes, std::uint32_t(key.id));
        appendNumber(bytes, std::uint32_t(key.type));
        appendNumber(bytes, std::uint32_t(key.count));
        appendNumber(bytes, std::uint32_t(key.values.size()));
        bytes.append(reinterpret_cast<const char*>(key.values.data()), key.values.size());
    }
    return bytes;
}

std::unique_ptr<GeoKeyList> GeoKeyList::decode(const std::string& bytes, std::string& error)
{
    auto list = std::make_unique<GeoKeyList>();
    // Each pass reads one key's four header numbers, checks them, copies its values and steps at
    // past them; the loop either ends exactly at the end of bytes or fails.
    for (std::size_t at = 0; at < bytes.size();) {
        std::uint32_t id = 0;
        std::uint32_t type = 0;
        std::uint32_t count = 0;
        std::uint32_t size = 0;
        // size is bounded and checked against the bytes that remain before any value byte is read;
        // id, count and size must be non-zero and id below kLastKeyId, as readFrom gives them.
        if (!takeNumber(bytes, at, id) || !takeNumber(bytes, at, type) ||
            !takeNumber(bytes, at, count) || !takeNumber(bytes, at, size) ||
            size > kMaxValueBytes || bytes.size() - at < size || id == 0 || id >= kLastKeyId ||
            count == 0 || size == 0) {
            error = "the CRS keys are cut short or damaged";
            return nullptr;
        }
        const auto* values = reinterpret_cast<const unsigned char*>(bytes.data() + at);
        // Enough values for the count, and text that ends.
        const bool whole =
            type == TYPE_ASCII ? values[size - 1] == '\0' : valueSize(type) * count <= size;
        // Text must end in its zero, since setOn passes it as a C string, and other types need
        // count values of valueSize bytes inside size; a type that valueSize does not know is
        // refused.
        if (valueSize(type) == 0 || !whole) {
            error = "the CRS keys are cut short or damaged";
            return nullptr;
        }
        list->m_keys.push_back(
            Key{int(id), int(type), int(count), std::vector<unsigned char>(values, values + size)});
        at += size;
    }
    return list;
}

bool GeoKeyList::setOn(GTIF* keys) const
{
    for (const Key& key : m_keys) {
        const auto id = geokey_t(key.id);
        const auto type = tagtype_t(key.type);
        const void* values = key.values.data();
        bool ok = false;
        // GTIFKeySet takes text as a C string, several values through a pointer, and a single
        // value by value as a variadic argument, so a single short goes as an int; a single value
        // of any other type leaves ok false and the call fails.
        if (type == TYPE_ASCII)
            ok = GTIFKeySet(keys, id, type, 0, static_cast<const char*>(values)) != 0;
        else if (key.count > 1)
            ok = GTIFKeySet(keys, id, type, key.count, values) != 0;
        else if (type == TYPE_SHORT)
            ok = GTIFKeySet(keys, id, type, 1, int(*static_cast<const unsigned short*>(values))) !=
                 0;
        else if (type == TYPE_DOUBLE)
            ok = GTIFKeySet(keys, id, type, 1, *static_cast<const double*>(values)) != 0;
        // Stops at the first key libgeotiff refuses, with the keys before it already set on the
        // handle.
        if (!ok)
            return false;
    }
    return true;
}

} // namespace meshwright
