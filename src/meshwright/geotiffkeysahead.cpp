#include "meshwright/geotiffkeysahead.h"

#include "meshwright/geotiffmodule.h"

#include <system_error>

namespace meshwright {

namespace {

std::unique_ptr<GeoTiffKeys> keysOf(const std::string& wkt, std::string& error)
{
    const GeoTiffWriter* writer = geoTiffWriter(error);
    return writer != nullptr ? writer->keysFromWkt(wkt, error) : nullptr;
}

} // namespace

GeoTiffKeysAhead::~GeoTiffKeysAhead()
{
    reset();
    if (m_loader.joinable())
        m_loader.join();
}

void GeoTiffKeysAhead::loadWriter()
{
    if (m_loader.joinable())
        return;
    try {
        // A failure to load is told when the writer is asked for.
        m_loader = std::thread([] {
            std::string ignored;
            geoTiffWriter(ignored);
        });
    } catch (const std::system_error&) {
        // Loaded when first needed instead.
    }
}

void GeoTiffKeysAhead::start(const std::string& wkt)
{
    if (started() || wkt.empty())
        return;
    m_wkt = wkt;
    try {
        m_thread = std::thread([this] { m_keys = keysOf(m_wkt, m_error); });
    } catch (const std::system_error&) {
        m_wkt.clear();
    }
}

std::unique_ptr<GeoTiffKeys> GeoTiffKeysAhead::take(const std::string& wkt, std::string& error)
{
    if (m_thread.joinable())
        m_thread.join();
    std::unique_ptr<GeoTiffKeys> keys;
    if (started() && m_wkt == wkt) {
        keys = std::move(m_keys);
        error = m_error;
    } else {
        keys = keysOf(wkt, error);
    }
    reset();
    return keys;
}

void GeoTiffKeysAhead::reset()
{
    if (m_thread.joinable())
        m_thread.join();
    m_wkt.clear();
    m_keys.reset();
    m_error.clear();
}

} // namespace meshwright
