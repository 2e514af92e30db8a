#pragma once

#include <QString>

namespace zendel::app {

// Makes the grid folder, with its parents, when nothing is there yet, and
// checks that files can be made in it. Empty when the folder can be used,
// else what is wrong, naming the folder and the system's reason.
QString prepareGridFolder(const QString& folder);

} // namespace zendel::app
