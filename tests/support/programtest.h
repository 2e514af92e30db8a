#pragma once

#include "support/datafolder.h"
#include "support/programrun.h"

#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace zendel::testsupport {

// A test of the real program: a data folder and a working folder of its own.
class ProgramTest : public ::testing::Test
{
protected:
    // Runs the program in the working folder with the data folder as
    // "ProgramData".
    ProgramRun run(const std::vector<std::string>& arguments);
    QString workPath(const QString& relativePath) const { return m_work.filePath(relativePath); }

    TestDataFolder m_data;
    QTemporaryDir m_work;
};

} // namespace zendel::testsupport
