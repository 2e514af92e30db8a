#pragma once

#include <QString>

namespace zendel::app {

// A UTM zone and hemisphere typed on the command line, as in "utm32N".
struct UtmProjArg
{
    int zone = 0;
    bool south = false;
    QString error; // the first failing check's message; empty when the text is good
};

UtmProjArg parseUtmProjArg(const QString& proj);

} // namespace zendel::app
