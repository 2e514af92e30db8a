#include "georef/cutmutil.h"

#include "georef/datagramwalk.h"
#include "platform/applog.h"

#include <algorithm>
#include <cmath>
#include <iostream>

bool CUTMUtil::readPosFromFile(QString path, double& latitude, double& longitude)
{
    using zendel::georef::WalkStep;

    QString failure;
    zendel::georef::DatagramWalk walk(path);
    if (!walk.open()) {
        failure = QString("Error <utmauto> handling: Cannot open raw data file %1").arg(path);
    } else {
        zendel::georef::DatagramView datagram;
        for (;;) {
            const WalkStep step = walk.next(datagram);
            if (step == WalkStep::Datagram) {
                if (!datagram.isUsablePosition())
                    continue;
                latitude = datagram.latitude();
                longitude = datagram.longitude();
                return true;
            }
            if (step == WalkStep::EndOfFile)
                return true;
            failure = step == WalkStep::ShortLength
                          ? "Error <utmauto> handling: Parsing raw data file to find position "
                            "failed.\n"
                          : "Error <utmauto> handling: Can't read all data for datagram.\n";
            break;
        }
    }

    std::cout << failure.toStdString();
    LOG4CPLUS_INFO(g_appLogger, zendel::platform::toLogText(failure));
    return false;
}

QString CUTMUtil::detectedZoneText(int zone, bool south)
{
    return QString("\nDetected UTM zone: UTM%1%2").arg(zone).arg(south ? "S" : "N");
}

bool CUTMUtil::utmZoneFromPosition(double latitude, double longitude, int& zone, bool& south)
{
    // Longitudes outside [-180, 180) are wrapped into it, so that every
    // position gets one of the zones 1 to 60; 180 lands in zone 1. fmod and
    // the one step of 360 are exact, so no value moves across a border.
    if (!std::isfinite(longitude)) {
        longitude = -180.0;
    } else if (longitude < -180.0 || longitude >= 180.0) {
        longitude = std::fmod(longitude, 360.0);
        if (longitude >= 180.0)
            longitude -= 360.0;
        else if (longitude < -180.0)
            longitude += 360.0;
    }

    // The zone is decided by the whole degrees of the longitude: adding 180
    // to the longitude itself would round a value just below a border up
    // onto it.
    const int wholeDegrees = static_cast<int>(std::floor(longitude));
    zone = std::clamp((wholeDegrees + 180) / 6 + 1, 1, 60);
    if (latitude >= 56 && latitude < 64 && longitude >= 3 && longitude < 12)
        zone = 32;
    if (latitude >= 72 && latitude < 84) {
        if (longitude >= 0 && longitude < 9)
            zone = 31;
        else if (longitude >= 9 && longitude < 21)
            zone = 33;
        else if (longitude >= 21 && longitude < 33)
            zone = 35;
        else if (longitude >= 33 && longitude < 42)
            zone = 37;
    }
    south = latitude < 0;
    return true;
}
