#pragma once

#include <string>

// The names of the machine data folder and of the files the program keeps in
// it and in the grid folders. Every path that uses one is formed from here.
namespace zendel::platform {

inline constexpr char kMakerFolderName[] = "Valdren";
inline constexpr char kProductFolderName[] = "zorb";
inline constexpr char kSetupFolderName[] = "proj4";
inline constexpr char kGridSetupFileName[] = "orb_projv6.txt";
inline constexpr char kLoggingConfigFileName[] = "log4cplus_configureImp.ini";
inline constexpr char kWindowSettingsFileName[] = "gui.ini";
inline constexpr char kMercatorSetupFileName[] = "Mercator.projsetup";

// "<root>/Valdren/zorb", the machine data folder under a data root, without a
// final separator. The bytes of the root are kept as they are.
std::string dataFolderUnder(const std::string& root);

} // namespace zendel::platform
