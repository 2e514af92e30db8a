#pragma once

#include "meshwright/geotiff/geokeylist.h"

#include <memory>
#include <string>

namespace meshwright {

// The GeoTIFF keys of the set-ups that the program writes itself, recognised
// from the set-up's target definition: a UTM zone, north or south, and
// Mercator, both on the WGS 84 ellipsoid in centimetres. They are the keys
// GDAL writes for these CRSs, and GDAL reads them back as the same CRS. Null
// for any other definition, even one that differs only by a parameter, whose
// keys GDAL has to work out.
std::unique_ptr<GeoKeyList> setupGeoKeys(const std::string& targetDefinition);

} // namespace meshwright
