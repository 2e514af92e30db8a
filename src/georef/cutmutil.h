#pragma once

#include <QString>

// Finds a survey's UTM zone from the first usable position of a raw file.
// Stateless; a base of both front ends.
class CUTMUtil
{
public:
    // Scans the raw file for its first usable position: a position datagram
    // whose status has bit 0 set and whose coordinates lie on the globe. True with both values
    // written when one is found, true with both untouched when the file ends without one, false
    // (with a message) when the file cannot be opened or read as datagrams.
    bool readPosFromFile(QString path, double& latitude, double& longitude);

    // Sets the UTM zone (1 to 60) and hemisphere of a position; always true.
    bool utmZoneFromPosition(double latitude, double longitude, int& zone, bool& south);

    // The line both front ends log for a detected zone, "\nDetected UTM zone: UTM32N".
    static QString detectedZoneText(int zone, bool south);
};
