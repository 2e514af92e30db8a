#pragma once

#include "meshwright/geotiff/geokeylist.h"

#include <gdal.h>
#include <memory>
#include <string>

namespace meshwright {

// GDAL's GeoTIFF driver, registered on first use; null when GDAL has none.
GDALDriverH geoTiffDriver();

// The GeoTIFF keys that GDAL writes for the CRS (WKT), read back from a
// small file that GDAL wrote; null, with the reason, when it writes none.
std::unique_ptr<GeoKeyList> gdalCrsKeys(const std::string& wkt, std::string& error);

} // namespace meshwright
