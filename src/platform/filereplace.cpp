#include "platform/filereplace.h"

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace zendel::platform {

bool replaceFile(const std::string& from, const std::string& to, std::string& error)
{
    // Renaming over a file makes ext4 start writing the new one out at once,
    // its guard for programs that replace files without syncing, and that
    // costs more than writing the file. Swapping the two names is as atomic
    // and costs little; the old file then goes.
    struct stat target;
    if (::lstat(to.c_str(), &target) == 0 && S_ISREG(target.st_mode) &&
        ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0) {
        ::unlink(from.c_str());
        return true;
    }
    std::error_code renameError;
    std::filesystem::rename(from, to, renameError);
    if (renameError) {
        error = "cannot rename " + from + " to " + to + ": " + renameError.message();
        return false;
    }
    return true;
}

} // namespace zendel::platform
