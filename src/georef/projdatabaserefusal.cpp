/*
 * Asks PROJ, in a context of its own whose only search path is the given folder, whether it can
 * open that folder's proj.db, and turns the last error PROJ logged into one line for the user. The
 * log callback writes into a string on this function's stack, so the context is destroyed before
 * that string is read.
 */
#include "georef/projdatabaserefusal.h"

#include "platform/programdata.h"

#include <filesystem>
#include <proj.h>
#include <system_error>

namespace zendel::georef {

namespace {

// Each call overwrites the string, so after the probe it holds only the last message PROJ logged.
void keepLastMessage(void* lastMessage, int, const char* message)
{
    *static_cast<std::string*>(lastMessage) = message ? message : "";
}

// PROJ's message without the name of the function that gave it.
std::string withoutFunctionName(const std::string& message)
{
    // Only a message that starts with "proj_" loses the text up to and including the first ": ",
    // so "proj_x: bad layout" gives "bad layout".
    const std::string::size_type colon = message.find(": ");
    if (colon == std::string::npos || message.compare(0, 5, "proj_") != 0)
        return message;
    return message.substr(colon + 2);
}

} // namespace

std::string projDatabaseRefusal(const std::string& searchFolder)
{
    const std::string path = searchFolder + platform::kNativeSeparator + "proj.db";
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return {};

    // A context of its own, so that the program's keeps PROJ's own logging.
    PJ_CONTEXT* ctx = proj_context_create();
    const char* const searchPaths[] = {searchFolder.c_str()};
    proj_context_set_search_paths(ctx, 1, searchPaths);
    std::string lastMessage;
    proj_log_func(ctx, &lastMessage, keepLastMessage);
    proj_log_level(ctx, PJ_LOG_ERROR);
    const bool usable = proj_context_get_database_path(ctx) != nullptr;
    proj_context_destroy(ctx);
    if (usable)
        return {};

    // The line names the file once.
    std::string reason = withoutFunctionName(lastMessage);
    if (reason.compare(0, path.size() + 1, path + " ") == 0)
        reason.erase(0, path.size() + 1);
    // A reason left empty by this trimming, or never logged, gets a fixed text instead.
    while (!reason.empty() && (reason.back() == '.' || reason.back() == '\n'))
        reason.pop_back();
    if (reason.empty())
        reason = "PROJ gives no reason";
    return "PROJ cannot use its database " + path + " (" + reason +
           "); run the set-up (scripts/setup) again";
}

} // namespace zendel::georef
