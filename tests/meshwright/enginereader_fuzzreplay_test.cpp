/*
 * Replays each input saved in the engine reader's fuzz corpus folder through
 * checkEngineReaderInput with AllCores::EveryInput, and fails for any input whose check does not
 * hold.
 */
#include "enginereaderinput.h"
#include "support/corpusreplay.h"

#include <gtest/gtest.h>

TEST(EngineReaderFuzzCorpus, EverySavedInputHolds)
{
    zendel::testsupport::expectEveryCorpusInputHolds(
        QStringLiteral(ZENDEL_ENGINE_READER_CORPUS),
        [](const std::uint8_t* data, std::size_t size) {
            return zendel::fuzz::checkEngineReaderInput(data, size,
                                                        zendel::fuzz::AllCores::EveryInput);
        });
}
