#pragma once

#include <QString>
#include <cstddef>
#include <string>
#include <sys/types.h>

namespace meshwright {

// The track lines of the file gridded last, in file order, as text. The text
// is written behind the end of the grid's track while the file is read, so
// that the usual next step, appending it to the grid's track, writes nothing
// more; anywhere else it is copied from there. Until the grid's track takes
// it, it is not part of that file: it is cut off again when the track is
// reset or detached. When the grid's track cannot hold it, a scratch file
// does.
class TrackSpool
{
public:
    TrackSpool() = default;
    ~TrackSpool();
    TrackSpool(const TrackSpool&) = delete;
    TrackSpool& operator=(const TrackSpool&) = delete;

    // Empties the track and takes back what it put behind the grid's track.
    void reset();
    // Empties the track and starts a new one behind the grid's track at
    // pendingPath (file system bytes).
    void start(const std::string& pendingPath);
    // Adds the text of some lines, in file order.
    void add(const char* text, std::size_t size, std::size_t lines);
    // Moves the track out of the grid's track, which then holds only what
    // it has taken.
    void detach();

    std::size_t size() const { return m_lines; }
    bool failed() const { return !m_error.empty(); }
    const std::string& error() const { return m_error; }

    // Writes the lines to path, appending or replacing; toPendingTrack when
    // path is the grid's track that start() was given. The number of lines,
    // or -1 when the file cannot be written.
    int writeCsv(const QString& path, bool append, bool toPendingTrack);

private:
    bool inPendingTrack() const { return m_fd >= 0 && m_storeIsPending; }
    // A new scratch file, or -1.
    int openScratch();
    // Moves the text written so far to a scratch file.
    bool moveToScratch();
    // Cuts what the grid's track has not taken off it again.
    void takeBack();
    void closeStore();
    bool fail(const char* what);

    std::string m_pendingPath;
    // Where the text is: a file, and where in it the text begins.
    int m_fd = -1;
    bool m_storeIsPending = false;
    // The grid's track did not exist before start() made it.
    bool m_createdPending = false;
    off_t m_begin = 0;
    std::size_t m_bytes = 0;
    std::size_t m_lines = 0;
    // The grid's track holds the text as its own.
    bool m_taken = false;
    std::string m_error;
};

} // namespace meshwright
