// Writes a small sample survey: three parallel survey lines of position
// datagrams off the coast of south-western Norway, each line a raw file with
// depth datagrams between its positions. The files get increasing
// modification times, so that a folder import takes them line by line.
#include "support/rawdata.h"

#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>

namespace fs = std::filesystem;
using namespace zendel::testsupport;

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::cerr << "Usage: zendel-sample FOLDER\n";
        return 2;
    }
    const fs::path folder = argv[1];
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        std::cerr << "Cannot create " << folder << ": " << error.message() << "\n";
        return 1;
    }

    constexpr int kLines = 3;
    constexpr int kPositionsPerLine = 2200;
    constexpr double kStartLatitude = 58.90;
    constexpr double kLatitudeStep = 0.00001; // about 1.1 m
    const auto firstTime = fs::file_time_type::clock::now() - std::chrono::hours(1);

    for (int line = 0; line < kLines; ++line) {
        const double longitude = 5.20 + 0.004 * line; // lines about 230 m apart
        std::string bytes;
        for (int i = 0; i < kPositionsPerLine; ++i) {
            const double latitude = kStartLatitude + kLatitudeStep * i;
            // Every hundredth fix is flagged unusable, as a receiver would mark it.
            const std::uint8_t status = i % 100 == 99 ? 0 : 1;
            bytes += positionDatagram(latitude, longitude, status);
            bytes += datagram(120, "DPTH");
        }
        const fs::path path = folder / ("line" + std::to_string(line + 1) + ".zendel");
        try {
            writeFile(path.string(), bytes);
        } catch (const std::exception& e) {
            std::cerr << e.what() << "\n";
            return 1;
        }
        fs::last_write_time(path, firstTime + std::chrono::minutes(10 * line), error);
        std::cout << "Wrote " << path.string() << "\n";
    }
    return 0;
}
