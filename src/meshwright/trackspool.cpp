#include "meshwright/trackspool.h"

#include <QFile>
#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <string>

namespace meshwright {

namespace {

// The fewest lines worth a thread of their own; a line takes at most two
// 20-digit numbers with sign, point and decimals, a comma and the line end.
constexpr std::size_t kLinesPerPiece = 2048;
constexpr std::size_t kMaxLineSize = 2 * 24 + 2;

// Hundredths of a centimetre as an integer, written with a decimal point by
// hand: std::to_chars ignores the locale, so a decimal comma cannot creep
// in, and integers format several times faster than doubles.
char* appendCoordinate(char* out, double value)
{
    const long long hundredths = std::llround(value * 100.0);
    const unsigned long long magnitude = hundredths < 0
                                             ? 0ULL - static_cast<unsigned long long>(hundredths)
                                             : static_cast<unsigned long long>(hundredths);
    if (hundredths < 0)
        *out++ = '-';
    out = std::to_chars(out, out + 20, magnitude / 100).ptr;
    const auto fraction = static_cast<unsigned>(magnitude % 100);
    out[0] = '.';
    out[1] = static_cast<char>('0' + fraction / 10);
    out[2] = static_cast<char>('0' + fraction % 10);
    return out + 3;
}

char* appendLines(char* out, const TrackSpool::Point* points, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        out = appendCoordinate(out, points[i].easting);
        *out++ = ',';
        out = appendCoordinate(out, points[i].northing);
        *out++ = '\n';
    }
    return out;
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

int TrackSpool::writeCsv(const QString& path, bool append, WorkerPool& pool)
{
    if (failed() || size() > static_cast<std::size_t>(INT_MAX))
        return -1;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | (append ? QIODevice::Append : QIODevice::Truncate)))
        return -1;
    // Each run of points is cut into pieces that the pool formats at once,
    // each into a text of its own; the texts are written in their order.
    m_texts.resize(pool.size());
    std::vector<std::size_t> sizes(pool.size());
    auto writeLines = [&](const Point* points, std::size_t count) {
        const std::size_t pieceLines =
            std::max(kLinesPerPiece, (count + pool.size() - 1) / pool.size());
        const std::size_t pieces = (count + pieceLines - 1) / pieceLines;
        auto format = [&](std::size_t piece) {
            const std::size_t begin = piece * pieceLines;
            const std::size_t lines = std::min(pieceLines, count - begin);
            std::vector<char>& text = m_texts[piece];
            text.resize(std::max(text.size(), lines * kMaxLineSize));
            sizes[piece] =
                std::size_t(appendLines(text.data(), points + begin, lines) - text.data());
        };
        if (pieces == 1)
            format(0);
        else
            pool.run(pieces, format);
        for (std::size_t piece = 0; piece < pieces; ++piece) {
            const auto bytes = static_cast<qint64>(sizes[piece]);
            if (file.write(m_texts[piece].data(), bytes) != bytes)
                return false;
        }
        return true;
    };

    if (m_spilled > 0) {
        if (!m_scratch->rewind())
            return -1;
        std::vector<Point> points(m_chunkPoints);
        for (std::size_t done = 0; done < m_spilled;) {
            const std::size_t count = std::min(m_chunkPoints, m_spilled - done);
            if (!m_scratch->read(points.data(), count * sizeof(Point)) ||
                !writeLines(points.data(), count))
                return -1;
            done += count;
        }
    }
    if (!writeLines(m_chunk.data(), m_chunk.size()) || !file.flush())
        return -1;
    file.close();
    return file.error() == QFileDevice::NoError ? static_cast<int>(size()) : -1;
}

} // namespace meshwright
