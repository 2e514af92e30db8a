#pragma once

#include "meshwright/geokeylist.h"

#include <memory>
#include <string>
#include <sys/types.h>

namespace meshwright {

// The file name of the helper program that works out a CRS's GeoTIFF keys
// with GDAL, which lies beside the engine's own library. It loads GDAL,
// reads the CRS (WKT) on its standard input to its end and writes "K" and
// the encoded keys, or "E" and the reason there are none, on its standard
// output.
inline constexpr const char* kCrsKeysProgramName = "meshwright_crskeys";

// The helper program at work on one CRS. As a process of its own it loads
// GDAL and works out the keys on a spare core while the front end sets up
// and the files are gridded, where loading GDAL into the engine's process
// would hold up every thread of it for as long.
class CrsKeysProcess
{
public:
    CrsKeysProcess() = default;
    // Stops a helper that is still at work.
    ~CrsKeysProcess();
    CrsKeysProcess(const CrsKeysProcess&) = delete;
    CrsKeysProcess& operator=(const CrsKeysProcess&) = delete;

    // Starts the helper, which loads GDAL and then waits for the CRS. False,
    // with the reason, when it cannot be started.
    bool launch(std::string& error);
    bool launched() const { return m_pid > 0; }
    // Hands the CRS (WKT) to the helper; false when it cannot take it.
    bool send(const std::string& wkt);
    // Waits for the helper and gives its keys; null, with the reason, when
    // it gives none. Answered tells whether the helper itself said there
    // are none (GDAL writes no keys for the CRS), rather than failing.
    std::unique_ptr<GeoKeyList> finish(std::string& error, bool& answered);

private:
    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
};

} // namespace meshwright
