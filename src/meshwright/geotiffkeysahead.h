#pragma once

#include "meshwright/crskeysprocess.h"
#include "meshwright/geokeylist.h"

#include <memory>
#include <string>

namespace meshwright {

// Works out the GeoTIFF keys of the grid's CRS while the files are gridded,
// in the helper program, so that finishing does not wait for them: GDAL
// takes tens of milliseconds to load and as long again for the keys, time
// in which no tile could be written.
class GeoTiffKeysAhead
{
public:
    // Starts the helper, so that GDAL is loaded by the time the CRS is
    // known.
    void prepare();
    bool started() const { return !m_wkt.empty(); }
    // Starts working out the keys of the CRS (WKT), unless that has been
    // started already. Without the helper they are worked out when taken.
    void start(const std::string& wkt);
    // The keys of the CRS: those worked out ahead when they are of the same
    // CRS, else worked out now, through GDAL in this process when the helper
    // failed. Null, with the reason, when GDAL writes no keys for the CRS.
    // Forgets what was worked out ahead.
    std::unique_ptr<GeoKeyList> take(const std::string& wkt, std::string& error);
    // Forgets what was worked out ahead; a helper still waiting for its CRS
    // is kept.
    void reset();

private:
    std::string m_wkt;
    std::unique_ptr<CrsKeysProcess> m_helper;
};

} // namespace meshwright
