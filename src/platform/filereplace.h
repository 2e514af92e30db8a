#pragma once

#include <string>

namespace zendel::platform {

// Moves a complete file to its final name in one atomic step, replacing a
// file of that name. False, with the reason, when it cannot.
bool replaceFile(const std::string& from, const std::string& to, std::string& error);

} // namespace zendel::platform
