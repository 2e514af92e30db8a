/*
 * Parses a UTM projection argument such as "utm32N" into zone and hemisphere, checking the prefix,
 * the last letter and the zone number in turn and returning the first failure's message.
 */
#include "app/utmprojarg.h"

#include <QRegExp>

namespace zendel::app {

namespace {

UtmProjArg failed(const char* pattern, const QString& proj)
{
    UtmProjArg result;
    result.error = QString(pattern).arg(proj);
    return result;
}

} // namespace

UtmProjArg parseUtmProjArg(const QString& proj)
{
    if (proj.left(3).toUpper() != QLatin1String("UTM"))
        return failed("\nError: %1. Missing 'UTM' at start, faulty UTM projection input argument.",
                      proj);

    const QString hemisphere = proj.right(1).toUpper();
    if (hemisphere != QLatin1String("N") && hemisphere != QLatin1String("S"))
        return failed("\nError: %1. Hemisphere is not legal, faulty UTM projection input argument.",
                      proj);

    // The zone runs from the first digit to the last, whatever lies between.
    const int firstDigit = QRegExp("\\d{1,2}").indexIn(proj);
    // The last single digit ends the zone: for "utm32N" the first digit is at 3 and the last at 4,
    // giving mid(3, 2) = "32".
    const int lastDigit = QRegExp("\\d{1,1}").lastIndexIn(proj);
    if (firstDigit < 0 || lastDigit < 0)
        return failed("\nError: %1. Zone not legal, faulty UTM projection input argument.", proj);

    bool isNumber = false;
    const int zone = proj.mid(firstDigit, lastDigit - firstDigit + 1).toInt(&isNumber, 10);
    // Anything but digits between them, as in "utm3x2N", makes toInt fail; 0 and 61 fall outside
    // the range of zones.
    if (!isNumber || zone < 1 || zone > 60)
        return failed("\nError: %1. Zone number not legal, faulty UTM projection input argument.",
                      proj);

    UtmProjArg result;
    result.zone = zone;
    result.south = hemisphere == QLatin1String("S");
    return result;
}

} // namespace zendel::app
