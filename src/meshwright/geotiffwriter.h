#pragma once

#include "meshwright/pgdpfile.h"

#include <memory>
#include <string>

namespace meshwright {

// The tiles of a GeoTIFF grid are internally divided into blocks of this
// many cells a side; only blocks that hold a count are stored.
inline constexpr int kGeoTiffBlockSize = 128;

// The GeoTIFF keys that embed a CRS, worked out once and then written into
// any number of files.
class GeoTiffKeys
{
public:
    virtual ~GeoTiffKeys() = default;
};

// What the engine needs of GDAL. It lives in a module of its own, loaded
// when a grid is to be written (see geotiffmodule.h): GDAL and the
// libraries it brings take longer to load than a small survey takes to
// grid. Both calls may be made from several threads at once.
class GeoTiffWriter
{
public:
    // The keys GDAL writes for the CRS (WKT); null, with the reason, when it
    // writes none. GDAL works the keys out anew for every file it gives a
    // CRS, and for a CRS without a code of its own that means searching the
    // coordinate library's database for each file, milliseconds apiece and
    // serialised between threads.
    virtual std::unique_ptr<GeoTiffKeys> keysFromWkt(const std::string& wkt,
                                                     std::string& error) const = 0;

    // Writes the tile's counts to path as a GeoTIFF: 32-bit unsigned counts,
    // 0 for an empty cell (the no-data value), rows from north to south, the
    // origin at the tile's north-west corner and the cell size in the CRS's
    // units, the CRS embedded: its keys when given, else the WKT through
    // GDAL. False, with the reason in error, when it cannot be written.
    virtual bool writeTile(const std::string& path, const TileGeometry& geometry,
                           const TileIndex& index, const TileCounts& counts,
                           const GeoTiffKeys* keys, const std::string& wkt,
                           std::string& error) const = 0;

protected:
    ~GeoTiffWriter() = default;
};

} // namespace meshwright

// The module's one entry point, a C function of this name that gives its
// writer, which lives as long as the process.
using MeshwrightGeoTiffWriterEntry = const meshwright::GeoTiffWriter* (*)();
inline constexpr const char* kGeoTiffWriterEntryName = "meshwright_geotiff_writer";
