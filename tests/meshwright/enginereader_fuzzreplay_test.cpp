#include "enginereaderinput.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

TEST(EngineReaderFuzzCorpus, EverySavedInputHolds)
{
    const QDir corpus(QStringLiteral(ZENDEL_ENGINE_READER_CORPUS));
    const QStringList names = corpus.entryList(QDir::Files, QDir::Name);
    ASSERT_FALSE(names.isEmpty()) << "no corpus in " << corpus.path().toStdString();
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        QFile file(corpus.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        EXPECT_EQ(zendel::fuzz::checkEngineReaderInput(
                      reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                      static_cast<std::size_t>(bytes.size())),
                  "");
    }
}
