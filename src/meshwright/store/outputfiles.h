#pragma once

#include "meshwright/tiletypes.h"

#include <QString>
#include <cstddef>
#include <optional>
#include <string>

namespace meshwright {

// Paths are the file system's bytes (QFile::encodeName): the files are
// written with standard streams, which any thread may use.
std::string nativePath(const QString& path);

// "NAME_TX_TY" followed by the suffix, e.g. "survey_-3_12.tif".
std::string tileFileName(const std::string& name, const TileIndex& index, const char* suffix);

// The tile whose file name, with that suffix, tileFileName gives, if the
// file name is one: re-formed from the numbers read, it must give the same
// name back.
std::optional<TileIndex> tileOfFileName(const std::string& name, const std::string& fileName,
                                        const char* suffix);

// Writes the bytes as the whole file at path; false, with the reason in
// error, when it cannot be opened or written.
bool writeBytes(const std::string& path, const char* data, std::size_t size, std::string& error);

// Written under a temporary name and renamed when complete; false, with the
// reason in error and no temporary left, when it cannot be.
bool writeTextFile(const std::string& path, const std::string& text, std::string& error);

// Replaces the target, in one step.
bool renameFile(const std::string& from, const std::string& to, std::string& error);

} // namespace meshwright
