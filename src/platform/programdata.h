#pragma once

#include <optional>
#include <string>

namespace zendel::platform {

// The path separator of this platform, used wherever a path is formed by hand.
inline constexpr char kNativeSeparator = '/';

// Looks an environment variable up regardless of letter case, as Windows does.
// An exact match wins over other spellings; a variable set to an empty text
// counts as set. Gives nothing when no spelling is set.
std::optional<std::string> environmentValueAnyCase(const std::string& name);

// The machine data root, the bytes of "ProgramData" under any spelling, or
// the build-time default of this platform when the environment has none.
std::string programDataRoot();

// Sets XDG_STATE_HOME to its default, "$HOME/.local/state", when it is unset
// or empty, so that a logging configuration may name the user's own state
// folder as "${XDG_STATE_HOME}".
void setDefaultUserStateHome();

// The build-time default of the machine data root.
std::string defaultProgramDataRoot();

// The coordinate library's fixed search folder. Fixed at build time and never
// formed from the environment.
std::string projSearchFolder();

} // namespace zendel::platform
