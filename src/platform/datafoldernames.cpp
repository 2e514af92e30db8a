/*
 * Joins a data root with the maker and product folder names, each after one native separator.
 */
#include "platform/datafoldernames.h"

#include "platform/programdata.h"

namespace zendel::platform {

std::string dataFolderUnder(const std::string& root)
{
    return root + kNativeSeparator + kMakerFolderName + kNativeSeparator + kProductFolderName;
}

} // namespace zendel::platform
