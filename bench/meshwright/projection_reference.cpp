// The floor that an import of a folder of raw files cannot go below: reading
// the files' positions, then projecting them with PROJ on all cores, each
// thread with a context and a copy of the transformation of its own.
//
//   projection_reference FOLDER [TARGET]    (default target: the Mercator set-up's)
//
// Prints both times in seconds and the number of positions.
#include "georef/datagramwalk.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <proj.h>
#include <string>
#include <thread>
#include <vector>

namespace {

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: projection_reference FOLDER [TARGET]\n");
        return 2;
    }
    const std::string target = argc > 2 ? argv[2] : "+proj=merc +units=cm +ellps=WGS84";
    const QDir folder(QString::fromLocal8Bit(argv[1]));

    // Room for as many positions as the files could hold, touched before the
    // clock starts, so that only reading is timed.
    const QStringList names = folder.entryList({"*.zendel"}, QDir::Files, QDir::Name);
    qint64 bytes = 0;
    for (const QString& name : names)
        bytes += QFileInfo(folder.filePath(name)).size();
    std::vector<double> x(std::size_t(bytes / 56) + 1);
    std::vector<double> y(x.size());
    std::size_t positions = 0;
    auto start = std::chrono::steady_clock::now();
    for (const QString& name : names) {
        zendel::georef::DatagramWalk walk(folder.filePath(name));
        if (!walk.open())
            continue;
        zendel::georef::DatagramView view;
        while (walk.next(view) == zendel::georef::WalkStep::Datagram) {
            if (view.isUsablePosition() && positions < x.size()) {
                x[positions] = view.longitude();
                y[positions] = view.latitude();
                ++positions;
            }
        }
    }
    const double readSeconds = secondsSince(start);
    x.resize(positions);
    y.resize(positions);

    const std::size_t threads = std::max(1u, std::thread::hardware_concurrency());
    std::vector<PJ_CONTEXT*> contexts;
    std::vector<PJ*> transformations;
    for (std::size_t i = 0; i < threads; ++i) {
        PJ_CONTEXT* context = proj_context_create();
        PJ* raw = proj_create_crs_to_crs(context, "EPSG:4326", target.c_str(), nullptr);
        PJ* pj = raw != nullptr ? proj_normalize_for_visualization(context, raw) : nullptr;
        proj_destroy(raw);
        if (pj == nullptr) {
            std::fprintf(stderr, "cannot build the transformation\n");
            return 1;
        }
        contexts.push_back(context);
        transformations.push_back(pj);
    }
    start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    const std::size_t share = (x.size() + threads - 1) / threads;
    for (std::size_t i = 0; i < threads; ++i) {
        workers.emplace_back([&, i] {
            const std::size_t first = std::min(x.size(), i * share);
            const std::size_t count = std::min(x.size(), first + share) - first;
            if (count > 0)
                proj_trans_generic(transformations[i], PJ_FWD, x.data() + first, sizeof(double),
                                   count, y.data() + first, sizeof(double), count, nullptr, 0, 0,
                                   nullptr, 0, 0);
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    const double projectSeconds = secondsSince(start);
    std::printf("%zu positions, read %.3f s, projected on %zu threads %.3f s\n", x.size(),
                readSeconds, threads, projectSeconds);
    for (std::size_t i = 0; i < threads; ++i) {
        proj_destroy(transformations[i]);
        proj_context_destroy(contexts[i]);
    }
    return 0;
}
