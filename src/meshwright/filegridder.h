#pragma once

#include "tileaccumulator.h"
#include "trackspool.h"

#include <QString>
#include <cstddef>
#include <proj.h>
#include <string>

namespace meshwright {

struct FileGridResult
{
    bool ok = false;
    // Why the file added nothing, when ok is false.
    std::string reason;
    // Usable positions that the transformation could not place.
    std::size_t unprojected = 0;
};

// Walks the raw file's datagrams, projects every usable position with the
// transformation (longitude and latitude in degrees in, easting and northing
// out) and adds it to cells and track. On failure both may hold a part of the
// file, which the caller discards.
FileGridResult gridFile(const QString& path, PJ* transformation, TileAccumulator& cells,
                        TrackSpool& track);

} // namespace meshwright
