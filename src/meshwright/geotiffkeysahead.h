#pragma once

#include "meshwright/geotiffwriter.h"

#include <memory>
#include <string>
#include <thread>

namespace meshwright {

// Loads the GeoTIFF writer and works out the GeoTIFF keys of the grid's CRS
// on threads of their own while the files are gridded, so that finishing
// waits for neither: loading GDAL and working out the keys take tens of
// milliseconds each, time in which no tile could be written.
class GeoTiffKeysAhead
{
public:
    GeoTiffKeysAhead() = default;
    ~GeoTiffKeysAhead();
    GeoTiffKeysAhead(const GeoTiffKeysAhead&) = delete;
    GeoTiffKeysAhead& operator=(const GeoTiffKeysAhead&) = delete;

    // Starts loading the writer's module, unless that has been started.
    void loadWriter();
    bool started() const { return !m_wkt.empty(); }
    // Starts working out the keys of the CRS (WKT), unless that has been
    // started already. Without a thread they are worked out when taken.
    void start(const std::string& wkt);
    // The keys of the CRS, as the writer gives them: those worked out ahead
    // when they are of the same CRS, else worked out now. Forgets what was
    // worked out ahead.
    std::unique_ptr<GeoTiffKeys> take(const std::string& wkt, std::string& error);
    // Forgets what was worked out ahead.
    void reset();

private:
    std::thread m_loader;
    std::string m_wkt;
    std::thread m_thread;
    std::unique_ptr<GeoTiffKeys> m_keys;
    std::string m_error;
};

} // namespace meshwright
