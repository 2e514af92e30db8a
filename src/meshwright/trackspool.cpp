#include "trackspool.h"

#include <QFile>
#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <string>

namespace meshwright {

namespace {

constexpr std::size_t kTextChunk = 1 << 20;

// Hundredths of a centimetre as an integer, written with a decimal point by
// hand: std::to_chars ignores the locale, so a decimal comma cannot creep
// in, and integers format several times faster than doubles.
void appendCoordinate(std::string& text, double value)
{
    const long long hundredths = std::llround(value * 100.0);
    const unsigned long long magnitude = hundredths < 0
                                             ? 0ULL - static_cast<unsigned long long>(hundredths)
                                             : static_cast<unsigned long long>(hundredths);
    if (hundredths < 0)
        text.push_back('-');
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, magnitude / 100);
    text.append(buffer, result.ptr);
    const auto fraction = static_cast<unsigned>(magnitude % 100);
    text.push_back('.');
    text.push_back(static_cast<char>('0' + fraction / 10));
    text.push_back(static_cast<char>('0' + fraction % 10));
}

void appendLines(std::string& text, const TrackSpool::Point* points, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        appendCoordinate(text, points[i].easting);
        text.push_back(',');
        appendCoordinate(text, points[i].northing);
        text.push_back('\n');
    }
}

} // namespace

TrackSpool::TrackSpool(std::size_t chunkPoints) : m_chunkPoints(chunkPoints)
{
    m_chunk.reserve(m_chunkPoints);
}

TrackSpool::~TrackSpool() = default;

void TrackSpool::reset()
{
    m_chunk.clear();
    m_spilled = 0;
    m_scratch.reset();
    m_error.clear();
}

void TrackSpool::spill()
{
    if (!failed()) {
        if (!m_scratch)
            m_scratch = std::make_unique<ScratchFile>();
        if (m_scratch->write(m_chunk.data(), m_chunk.size() * sizeof(Point)))
            m_spilled += m_chunk.size();
        else
            m_error = m_scratch->error();
    }
    m_chunk.clear();
}

int TrackSpool::writeCsv(const QString& path, bool append)
{
    if (failed() || size() > static_cast<std::size_t>(INT_MAX))
        return -1;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | (append ? QIODevice::Append : QIODevice::Truncate)))
        return -1;
    std::string text;
    text.reserve(kTextChunk + 128);
    auto writeText = [&]() {
        const bool written = file.write(text.data(), static_cast<qint64>(text.size())) ==
                             static_cast<qint64>(text.size());
        text.clear();
        return written;
    };

    if (m_spilled > 0) {
        if (!m_scratch->rewind())
            return -1;
        std::vector<Point> points(m_chunkPoints);
        for (std::size_t done = 0; done < m_spilled;) {
            const std::size_t count = std::min(m_chunkPoints, m_spilled - done);
            if (!m_scratch->read(points.data(), count * sizeof(Point)))
                return -1;
            // Bounded text chunks: a few thousand lines at a time.
            for (std::size_t first = 0; first < count; first += 16384) {
                appendLines(text, points.data() + first,
                            std::min<std::size_t>(16384, count - first));
                if (!writeText())
                    return -1;
            }
            done += count;
        }
    }
    appendLines(text, m_chunk.data(), m_chunk.size());
    if (!writeText() || !file.flush())
        return -1;
    file.close();
    return file.error() == QFileDevice::NoError ? static_cast<int>(size()) : -1;
}

} // namespace meshwright
