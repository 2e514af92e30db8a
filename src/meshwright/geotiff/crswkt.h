#pragma once

#include <proj.h>
#include <string>

namespace meshwright {

// The target CRS of the transformation as WKT (WKT2 2019), for embedding in
// the grid files. Falls back on the target definition text when the
// transformation does not give its CRS. Empty when neither can be written
// that way.
std::string targetCrsWkt(PJ_CONTEXT* context, PJ* transformation,
                         const std::string& targetDefinition);

} // namespace meshwright
