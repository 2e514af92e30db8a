/*
 * Locates the machine data root and the setup folder and gives the user state folder a default,
 * reading the process environment directly.
 */
#include "platform/programdata.h"

#include "platform/datafoldernames.h"

#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <strings.h>
#include <unistd.h>

extern char** environ;

namespace zendel::platform {

std::optional<std::string> environmentValueAnyCase(const std::string& name)
{
    std::optional<std::string> otherSpelling;
    for (char** entry = environ; entry && *entry; ++entry) {
        const char* text = *entry;
        const char* equals = std::strchr(text, '=');
        // A longer name that shares the prefix fails here.
        if (!equals || static_cast<std::size_t>(equals - text) != name.size())
            continue;
        // An exact-case name returns at once; otherwise the first name that differs only in case
        // is kept, so PROGRAMDATA serves a lookup of ProgramData.
        if (std::strncmp(text, name.c_str(), name.size()) == 0)
            return std::string(equals + 1);
        if (!otherSpelling && strncasecmp(text, name.c_str(), name.size()) == 0)
            otherSpelling = std::string(equals + 1);
    }
    return otherSpelling;
}

void setDefaultUserStateHome()
{
    const char* stateHome = std::getenv("XDG_STATE_HOME");
    if (stateHome != nullptr && *stateHome != '\0')
        return;
    const char* home = std::getenv("HOME");
    // Without HOME, the password entry's home folder is used, or an empty one, which gives
    // "/.local/state".
    if (home == nullptr || *home == '\0') {
        const passwd* user = getpwuid(getuid());
        home = user != nullptr ? user->pw_dir : "";
    }
    setenv("XDG_STATE_HOME", (std::string(home) + "/.local/state").c_str(), 1);
}

std::string defaultProgramDataRoot()
{
    return ZENDEL_PROGRAMDATA_DEFAULT;
}

std::string programDataRoot()
{
    return environmentValueAnyCase("ProgramData").value_or(defaultProgramDataRoot());
}

std::string projSearchFolder()
{
    // Unlike programDataRoot, this ignores the environment and always uses the built-in root.
    return dataFolderUnder(defaultProgramDataRoot()) + kNativeSeparator + kSetupFolderName;
}

} // namespace zendel::platform
