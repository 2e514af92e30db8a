#pragma once

#include <QString>
#include <cstdint>
#include <string>
#include <vector>

// A grid file as GDAL reads it: its size, placement, CRS and counts, rows
// from the north.
namespace zendel::testsupport {

struct TileRaster
{
    bool opened = false;
    int width = 0;
    int height = 0;
    double transform[6] = {};
    std::string wkt;
    double linearUnits = 0; // metres per unit of the CRS
    bool noDataIsZero = false;
    // Empty when the band is not of 32-bit counts or cannot be read.
    std::vector<std::uint32_t> cells;

    std::uint32_t at(int column, int rowFromNorth) const
    {
        return cells[std::size_t(rowFromNorth) * std::size_t(width) + std::size_t(column)];
    }
};

TileRaster readTileRaster(const QString& path);

} // namespace zendel::testsupport
