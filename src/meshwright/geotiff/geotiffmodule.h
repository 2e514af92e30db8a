#pragma once

#include "meshwright/geotiff/geotiffwriter.h"

#include <string>

namespace meshwright {

// The file name of the module that writes GeoTIFF files, which lies beside
// the engine's own library.
inline constexpr const char* kGeoTiffModuleName = "libmeshwright_geotiff.so";

// The file of that name in the folder of the engine's own library, wherever
// that was loaded from; the bare name, for the system to search, when that
// cannot be told.
std::string besideEngineLibrary(const char* name);

// The GeoTIFF writer, its module loaded on the first call; null, with the
// reason, when the module cannot be loaded. Any thread may call it; a call
// made while another thread loads the module waits for it.
const GeoTiffWriter* geoTiffWriter(std::string& error);

} // namespace meshwright
