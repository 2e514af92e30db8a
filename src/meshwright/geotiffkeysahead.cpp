#include "meshwright/geotiffkeysahead.h"

#include "meshwright/geotiffmodule.h"

namespace meshwright {

void GeoTiffKeysAhead::prepare()
{
    if (m_helper)
        return;
    auto helper = std::make_unique<CrsKeysProcess>();
    std::string ignored;
    if (helper->launch(ignored))
        m_helper = std::move(helper);
}

void GeoTiffKeysAhead::start(const std::string& wkt)
{
    if (started() || wkt.empty())
        return;
    m_wkt = wkt;
    prepare();
    if (m_helper && !m_helper->send(wkt))
        m_helper.reset();
}

std::unique_ptr<GeoKeyList> GeoTiffKeysAhead::take(const std::string& wkt, std::string& error)
{
    std::unique_ptr<GeoKeyList> keys;
    if (m_helper && started() && m_wkt == wkt) {
        std::string ignored;
        keys = m_helper->finish(ignored);
    }
    reset();
    if (keys)
        return keys;
    // The helper could not be started or gave no keys: GDAL in this process
    // tells why, or gives them after all.
    const GeoTiffWriter* writer = geoTiffWriter(error);
    return writer != nullptr ? writer->keysFromWkt(wkt, error) : nullptr;
}

void GeoTiffKeysAhead::reset()
{
    if (started())
        m_helper.reset();
    m_wkt.clear();
}

} // namespace meshwright
