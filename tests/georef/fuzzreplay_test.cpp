/*
 * Replays every saved georef fuzz corpus input through checkGeorefInput.
 */
#include "georefinput.h"
#include "support/corpusreplay.h"

#include <gtest/gtest.h>

TEST(GeorefFuzzCorpus, EverySavedInputHolds)
{
    zendel::testsupport::expectEveryCorpusInputHolds(QStringLiteral(ZENDEL_FUZZ_CORPUS),
                                                     zendel::fuzz::checkGeorefInput);
}
