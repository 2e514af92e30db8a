// The engine's helper program: works out the GeoTIFF keys of a CRS with GDAL
// (see crskeysprocess.h).
#include "meshwright/gdalcrskeys.h"

#include <cstdio>
#include <gdal.h>
#include <iostream>
#include <iterator>
#include <string>

int main()
{
    // Loaded before the CRS comes, while the engine's front end sets up.
    meshwright::geoTiffDriver();
    const std::string wkt((std::istreambuf_iterator<char>(std::cin)),
                          std::istreambuf_iterator<char>());
    std::string error;
    const std::unique_ptr<meshwright::GeoKeyList> keys = meshwright::gdalCrsKeys(wkt, error);
    const std::string reply = keys ? "K" + keys->encode() : "E" + error;
    return std::fwrite(reply.data(), 1, reply.size(), stdout) == reply.size() &&
                   std::fflush(stdout) == 0
               ? 0
               : 1;
}
