/*
 * Keeps a helper process working out a CRS's keys while gridding runs. When the helper is missing
 * or has failed, it falls back to GDAL in this process.
 */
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
    // A helper that cannot take the CRS is dropped, so take() works the keys out locally instead.
    if (m_helper && !m_helper->send(wkt))
        m_helper.reset();
}

std::unique_ptr<GeoKeyList> GeoTiffKeysAhead::take(const std::string& wkt, std::string& error)
{
    std::unique_ptr<GeoKeyList> keys;
    bool answered = false;
    if (m_helper && started() && m_wkt == wkt)
        keys = m_helper->finish(error, answered);
    reset();
    // A helper that answered with no keys is believed; the work is redone here only when no answer
    // came.
    if (keys || answered)
        return keys;
    // The helper could not be started or failed: GDAL in this process works
    // the keys out instead.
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
