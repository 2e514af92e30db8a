#pragma once

#include "meshwright/geotiff/geokeylist.h"
#include "meshwright/tiletypes.h"

#include <memory>
#include <string>

namespace meshwright {

// What the engine needs of GDAL for a CRS whose GeoTIFF keys it does not
// know itself (see setupgeokeys.h): a set-up of another projection, written
// by hand. It lives in a module of its own, loaded only then (see
// geotiffmodule.h): GDAL and the sixty libraries it brings take longer to
// load than a small survey takes to grid, and loading them holds up every
// thread of the process. Both calls may be made from several threads at
// once.
class GeoTiffWriter
{
public:
    // The keys GDAL writes for the CRS (WKT); null, with the reason, when it
    // writes none.
    virtual std::unique_ptr<GeoKeyList> keysFromWkt(const std::string& wkt,
                                                    std::string& error) const = 0;

    // Writes the tile's counts to path as a GeoTIFF through GDAL, which
    // works out how to embed the CRS (WKT) for this file: for a CRS that has
    // no keys that could be written into every tile. False, with the reason
    // in error, when it cannot be written.
    virtual bool writeTile(const std::string& path, const TileGeometry& geometry,
                           const TileIndex& index, const TileCounts& counts, const std::string& wkt,
                           std::string& error) const = 0;

protected:
    ~GeoTiffWriter() = default;
};

} // namespace meshwright

// The module's one entry point, a C function of this name that gives its
// writer, which lives as long as the process.
using MeshwrightGeoTiffWriterEntry = const meshwright::GeoTiffWriter* (*)();
inline constexpr const char* kGeoTiffWriterEntryName = "meshwright_geotiff_writer";
