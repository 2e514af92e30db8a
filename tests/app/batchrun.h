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
