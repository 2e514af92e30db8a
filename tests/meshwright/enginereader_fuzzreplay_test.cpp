#include "enginereaderinput.h"
#include "support/corpusreplay.h"

#include <gtest/gtest.h>

TEST(EngineReaderFuzzCorpus, EverySavedInputHolds)
{
    zendel::testsupport::expectEveryCorpusInputHolds(QStringLiteral(ZENDEL_ENGINE_READER_CORPUS),
                                                     zendel::fuzz::checkEngineReaderInput);
}
