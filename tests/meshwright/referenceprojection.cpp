/*
 * Builds a PROJ transformation from EPSG:4326 to the given target in a context of its own, whose
 * search path is set to the program's PROJ data folder; forward and inverse run it in either
 * direction.
 */
#include "referenceprojection.h"

#include "platform/programdata.h"

namespace zendel::testsupport {

ReferenceProjection::ReferenceProjection(const std::string& target)
{
    m_ctx = proj_context_create();
    const std::string folder = zendel::platform::projSearchFolder();
    const char* paths[] = {folder.c_str()};
    proj_context_set_search_paths(m_ctx, 1, paths);
    PJ* raw = proj_create_crs_to_crs(m_ctx, "EPSG:4326", target.c_str(), nullptr);
    // Normalizing puts longitude first, so forward passes lon then lat; the unnormalized object is
    // then destroyed.
    m_pj = proj_normalize_for_visualization(m_ctx, raw);
    proj_destroy(raw);
}

ReferenceProjection::~ReferenceProjection()
{
    proj_destroy(m_pj);
    proj_context_destroy(m_ctx);
}

std::pair<double, double> ReferenceProjection::forward(const LonLat& point) const
{
    const PJ_COORD out = proj_trans(m_pj, PJ_FWD, proj_coord(point.lon, point.lat, 0, 0));
    return {out.xy.x, out.xy.y};
}

LonLat ReferenceProjection::inverse(double easting, double northing) const
{
    const PJ_COORD out = proj_trans(m_pj, PJ_INV, proj_coord(easting, northing, 0, 0));
    return {out.lp.lam, out.lp.phi};
}

} // namespace zendel::testsupport
