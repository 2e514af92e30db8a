#pragma once

#include "meshwright/scratchfile.h"
#include "meshwright/workerpool.h"

#include <QString>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace meshwright {

// The projected positions of one file, in file order. A chunk stays in
// memory; full chunks go to a scratch file, so that a long file costs no more
// memory than a short one.
class TrackSpool
{
public:
    struct Point
    {
        double easting;
        double northing;
    };

    explicit TrackSpool(std::size_t chunkPoints = 65536);
    ~TrackSpool();
    TrackSpool(const TrackSpool&) = delete;
    TrackSpool& operator=(const TrackSpool&) = delete;

    // Empties the track.
    void reset();

    void add(double easting, double northing)
    {
        m_chunk.push_back({easting, northing});
        if (m_chunk.size() == m_chunkPoints)
            spill();
    }

    std::size_t size() const { return m_spilled + m_chunk.size(); }
    bool failed() const { return !m_error.empty(); }
    const std::string& error() const { return m_error; }

    // Writes one "easting,northing" line per point, in centimetres with two
    // decimals, appending or replacing; the number of lines, or -1 when the
    // file cannot be written. A long track is formatted on the pool's
    // threads.
    int writeCsv(const QString& path, bool append, WorkerPool& pool);

private:
    void spill();

    std::size_t m_chunkPoints;
    std::vector<Point> m_chunk;
    std::size_t m_spilled = 0;
    std::unique_ptr<ScratchFile> m_scratch;
    std::string m_error;
    // The texts of the lines being written, one per formatting thread, kept
    // for the next file.
    std::vector<std::vector<char>> m_texts;
};

} // namespace meshwright
