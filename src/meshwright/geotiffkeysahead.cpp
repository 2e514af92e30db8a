#include "meshwright/geotiffkeysahead.h"

#include <system_error>

namespace meshwright {

GeoTiffKeysAhead::~GeoTiffKeysAhead()
{
    reset();
}

void GeoTiffKeysAhead::start(const std::string& wkt)
{
    if (started() || wkt.empty())
        return;
    m_wkt = wkt;
    try {
        m_thread = std::thread([this] { m_keys = GeoTiffKeys::fromWkt(m_wkt, m_error); });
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
        keys = GeoTiffKeys::fromWkt(wkt, error);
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
