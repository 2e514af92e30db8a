#pragma once

#include "meshwright/tileaccumulator.h"
#include "meshwright/tileindex.h"

#include <QString>
#include <string>

namespace meshwright {

// The intermediate file of one tile ("NAME_TX_TY.pgdp"), all numbers
// little-endian:
//   offset  0  4 bytes  "PGDP"
//   offset  4  uint32   format version, 1
//   offset  8  int32    cell size in centimetres
//   offset 12  int32    cells per tile side (N)
//   offset 16  int64    tile index TX
//   offset 24  int64    tile index TY
//   offset 32  N * N uint32 counts, rows from south to north, each row from
//              west to east (see tileindex.h)
struct TileGeometry
{
    int cellSize;
    int noCells;
};

// Paths are the file system's bytes (QFile::encodeName): the files are
// written with standard streams, which any thread may use.
std::string nativePath(const QString& path);

// "NAME_TX_TY" followed by the suffix, e.g. "survey_-3_12.asc".
std::string tileFileName(const std::string& name, const TileIndex& index, const char* suffix);

// On failure these return false with the reason in error.
bool writePgdpTile(const std::string& path, const TileGeometry& geometry, const TileIndex& index,
                   const TileCounts& counts, std::string& error);
// Reads a tile written by writePgdpTile for the same geometry and index.
bool readPgdpTile(const std::string& path, const TileGeometry& geometry, const TileIndex& index,
                  TileCounts& counts, std::string& error);

// ESRI ASCII grid of the tile: corners and cell size in the projection's
// centimetres, rows from north to south, empty cells as -9999. Like
// writeTextFile, written under a temporary name and renamed when complete.
bool writeAsciiGridTile(const std::string& path, const TileGeometry& geometry,
                        const TileIndex& index, const TileCounts& counts, std::string& error);
bool writeTextFile(const std::string& path, const std::string& text, std::string& error);

// Replaces the target, in one step.
bool renameFile(const std::string& from, const std::string& to, std::string& error);

} // namespace meshwright
