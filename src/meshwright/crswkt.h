#pragma once

#include <proj.h>
#include <string>

namespace meshwright {

// The target CRS of the transformation as ESRI WKT1, the only form that GIS
// readers of ".prj" files take for an ASCII grid. Falls back on the target
// definition text when the transformation does not give its CRS. Empty when
// neither can be written that way.
std::string targetCrsEsriWkt(PJ_CONTEXT* context, PJ* transformation,
                             const std::string& targetDefinition);

} // namespace meshwright
