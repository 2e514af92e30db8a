#pragma once

#include "meshwright/geotiffkeys.h"

#include <memory>
#include <string>
#include <thread>

namespace meshwright {

// Works out the GeoTIFF keys of the grid's CRS on a thread of its own while
// the files are gridded, so that finishing does not wait for them: GDAL takes
// tens of milliseconds for them, time in which no tile could be written.
class GeoTiffKeysAhead
{
public:
    GeoTiffKeysAhead() = default;
    ~GeoTiffKeysAhead();
    GeoTiffKeysAhead(const GeoTiffKeysAhead&) = delete;
    GeoTiffKeysAhead& operator=(const GeoTiffKeysAhead&) = delete;

    bool started() const { return !m_wkt.empty(); }
    // Starts working out the keys of the CRS (WKT), unless that has been
    // started already. Without a thread they are worked out when taken.
    void start(const std::string& wkt);
    // The keys of the CRS, as GeoTiffKeys::fromWkt gives them: those worked
    // out ahead when they are of the same CRS, else worked out now. Forgets
    // what was worked out ahead.
    std::unique_ptr<GeoTiffKeys> take(const std::string& wkt, std::string& error);
    // Forgets what was worked out ahead.
    void reset();

private:
    std::string m_wkt;
    std::thread m_thread;
    std::unique_ptr<GeoTiffKeys> m_keys;
    std::string m_error;
};

} // namespace meshwright
