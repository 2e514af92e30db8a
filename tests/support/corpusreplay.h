#pragma once

#include <QDir>
#include <QFile>
#include <cstddef>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>

namespace zendel::testsupport {

// Runs a fuzz target's check on every input saved in its corpus folder; the
// check gives what is wrong with an input, empty when it holds. Header-only,
// so that a replay test needs nothing but its target's check.
template <class Check> void expectEveryCorpusInputHolds(const QString& folder, Check check)
{
    const QDir corpus(folder);
    const QStringList names = corpus.entryList(QDir::Files, QDir::Name);
    ASSERT_FALSE(names.isEmpty()) << "no corpus in " << corpus.path().toStdString();
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        QFile file(corpus.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        EXPECT_EQ(check(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                        static_cast<std::size_t>(bytes.size())),
                  std::string());
    }
}

} // namespace zendel::testsupport
