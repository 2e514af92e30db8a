/*
 * Builds the inputs that batch tests hand to the program and reads back what it writes. A survey
 * line is made of position and depth datagrams, and a set-up file is fixed projection text
 * followed by a definition. Raw files are written under the work folder with a chosen modification
 * time, and the argument summary can be cut off the program's output. writeRaw makes any missing
 * parent folders before it writes and dates the file.
 */
#include "batchrun.h"

#include "support/rawdata.h"

#include <QFileInfo>
#include <chrono>
#include <filesystem>

namespace zendel::testsupport {

std::string surveyLine(double latitude, double longitude, int positions)
{
    std::string bytes;
    for (int i = 0; i < positions; ++i) {
        // Each position lies 0.00001 degrees north of the last, so three positions from 58.9 land
        // at 58.9, 58.90001 and 58.90002.
        bytes += positionDatagram(latitude + 0.00001 * i, longitude);
        bytes += datagram(64, "DPTH");
    }
    return bytes;
}

QStringList filesIn(const QString& folder, const QString& pattern)
{
    return QDir(folder).entryList({pattern}, QDir::Files | QDir::Hidden, QDir::Name);
}

QByteArray setupText(const char* definition)
{
    return QByteArray("<ORB_Projection>\r\nEPSG:4326\r\n") + definition + "\r\n";
}

QString BatchRunTest::writeRaw(const QString& relativePath, const std::string& bytes,
                               int minutesAgo)
{
    const QString path = m_work.filePath(relativePath);
    QDir().mkpath(QFileInfo(path).absolutePath());
    writeFile(path.toStdString(), bytes);
    namespace fs = std::filesystem;
    // The time is measured back from the moment of the call, so the default of 0 leaves the file
    // dated about now.
    fs::last_write_time(path.toStdString(),
                        fs::file_time_type::clock::now() - std::chrono::minutes(minutesAgo));
    return path;
}

QByteArray BatchRunTest::afterSummary(const QByteArray& out)
{
    const QByteArray header = "Program arguments (in alphabetical order):\n\n";
    const int start = out.indexOf(header);
    if (start < 0)
        return out;
    // When the header is missing, the output comes back whole. Otherwise the header and each
    // following line that starts with "> " are skipped. For example, "…):\n\n> a=1\n> b=2\nError:
    // x" yields "Error: x".
    int end = start + header.size();
    while (out.mid(end, 2) == "> ")
        end = out.indexOf('\n', end) + 1;
    return out.mid(end);
}

} // namespace zendel::testsupport
