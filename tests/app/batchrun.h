#pragma once

// Batch runs of the real program on folders of a test's own.
#include "support/programtest.h"

#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace zendel::testsupport {

// Off Stavanger: zone 32 by the Norwegian exception.
constexpr double kNorthSeaLatitude = 58.9;
constexpr double kNorthSeaLongitude = 5.2;

// The files of a folder that match the pattern, hidden ones included, by name.
QStringList filesIn(const QString& folder, const QString& pattern);

// A set-up file as the program writes it, with the target definition.
QByteArray setupText(const char* definition);

// Bytes of a survey line: n usable positions going north from a start, with
// a depth datagram after each.
std::string surveyLine(double latitude, double longitude, int positions);

class BatchRunTest : public ProgramTest
{
protected:
    // Writes a raw file under the work folder, with the modification time
    // `minutesAgo` in the past.
    QString writeRaw(const QString& relativePath, const std::string& bytes, int minutesAgo = 0);

    // What the program wrote after its argument summary.
    static QByteArray afterSummary(const QByteArray& out);
};

} // namespace zendel::testsupport
