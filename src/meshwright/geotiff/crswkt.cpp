/*
 * Finds WKT2 2019 text for the CRS that a grid's files should carry. It looks first at the target
 * CRS of the PROJ transformation, then at the target definition text. PJ objects are held in
 * handles that destroy them at scope end.
 */
#include "meshwright/geotiff/crswkt.h"

#include <memory>

namespace meshwright {

namespace {

struct PjDeleter
{
    void operator()(PJ* object) const { proj_destroy(object); }
};
using PjHandle = std::unique_ptr<PJ, PjDeleter>;

std::string wktOf(PJ_CONTEXT* context, PJ* crs)
{
    // A null object or one that is not a CRS gives empty text, which targetCrsWkt takes as a sign
    // to try the next source.
    if (crs == nullptr || !proj_is_crs(crs))
        return {};
    const char* wkt = proj_as_wkt(context, crs, PJ_WKT2_2019, nullptr);
    // Copied before the handle that owns the object is destroyed, since PROJ ties the returned
    // text to the object.
    return wkt != nullptr ? std::string(wkt) : std::string();
}

} // namespace

std::string targetCrsWkt(PJ_CONTEXT* context, PJ* transformation,
                         const std::string& targetDefinition)
{
    if (transformation != nullptr) {
        const PjHandle crs(proj_get_target_crs(context, transformation));
        std::string wkt = wktOf(context, crs.get());
        if (!wkt.empty())
            return wkt;
    }
    if (targetDefinition.empty())
        return {};
    // A bare PROJ string such as "+proj=merc +units=cm" is read as an
    // operation unless it is marked as a CRS.
    for (const std::string& text : {targetDefinition, targetDefinition + " +type=crs"}) {
        // The definition as given is tried before the marked one, so text that already names a CRS
        // is read unchanged.
        const PjHandle crs(proj_create(context, text.c_str()));
        std::string wkt = wktOf(context, crs.get());
        if (!wkt.empty())
            return wkt;
    }
    return {};
}

} // namespace meshwright
