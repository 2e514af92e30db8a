#pragma once

#include <string>

namespace zendel::georef {

// When PROJ cannot use the "proj.db" of the search folder (most often one
// prepared from an earlier release of PROJ's database, whose layout a newer
// PROJ refuses), one line that names the file, gives PROJ's reason and says
// to run the set-up again; empty text when PROJ can use it or there is no
// such file. It opens the database afresh, so it is asked only once PROJ has
// failed.
std::string projDatabaseRefusal(const std::string& searchFolder);

} // namespace zendel::georef
