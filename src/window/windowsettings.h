#pragma once

#include <QString>

// Where the window keeps what it remembers between runs, and under which keys.
// The raw folder lies in the machine data folder's "gui.ini"; the tide and
// geoid folders lie in another "gui.ini", in "zorb" right under the data root.
namespace zendel::window {

inline constexpr char kSettingsGroup[] = "VDimp";
inline constexpr char kRawPathKey[] = "RawPath";
inline constexpr char kTidePathKey[] = "TidePath";
inline constexpr char kGeoidPathKey[] = "GeoidPath";

// "<root>/zorb/gui.ini", the root read through the platform layer.
QString tideGeoidSettingsFilePath();

// The start folder of the tide and geoid dialogs when none is stored.
QString defaultTideGeoidFolder();

// The stored raw folder, empty when none is stored.
QString readRawPath();
void writeRawPath(const QString& folder);

} // namespace zendel::window

// "<data folder>/gui.ini", formed anew at every call.
QString guiSettingsFilePath();
