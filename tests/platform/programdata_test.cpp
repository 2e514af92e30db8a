/*
 * Tests how the ProgramData variable is found under any letter case, which spelling wins when
 * several are set, how an empty value is kept, and the build-time fallback given by
 * ZENDEL_PROGRAMDATA_EXPECTED. Every spelling the tests use is unset before and after each test,
 * so the environment carries nothing over between tests.
 */
#include "platform/programdata.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace zendel::platform;

namespace {

// These are the only names clearAllSpellings unsets, so a test that sets any other name must unset
// it itself.
const std::vector<std::string> kSpellings = {"ProgramData", "PROGRAMDATA", "programdata",
                                             "PrOgRaMdAtA"};

void clearAllSpellings()
{
    for (const std::string& name : kSpellings)
        unsetenv(name.c_str());
}

class ProgramDataTest : public ::testing::Test
{
protected:
    void SetUp() override { clearAllSpellings(); }
    void TearDown() override { clearAllSpellings(); }
};

} // namespace

TEST_F(ProgramDataTest, FindsTheVariableUnderAnySpelling)
{
    for (const std::string& spelling : kSpellings) {
        SCOPED_TRACE(spelling);
        // Cleared on each pass, so only the current spelling is set and the lookup cannot find one
        // left from the pass before.
        clearAllSpellings();
        setenv(spelling.c_str(), "/srv/data", 1);
        EXPECT_EQ(environmentValueAnyCase("ProgramData"), std::string("/srv/data"));
        EXPECT_EQ(programDataRoot(), "/srv/data");
    }
}

TEST_F(ProgramDataTest, ExactSpellingWinsOverOthers)
{
    setenv("PROGRAMDATA", "/upper", 1);
    setenv("ProgramData", "/exact", 1);
    setenv("programdata", "/lower", 1);
    // With three spellings set, the one matching "ProgramData" exactly is chosen, whatever order
    // they were set in.
    EXPECT_EQ(programDataRoot(), "/exact");
}

TEST_F(ProgramDataTest, EmptyValueIsUsedAsItStands)
{
    // An empty value still counts as set: the lookup gives an empty string rather than no value,
    // and the root is empty rather than the fallback.
    setenv("PROGRAMDATA", "", 1);
    EXPECT_EQ(environmentValueAnyCase("ProgramData"), std::string());
    EXPECT_EQ(programDataRoot(), "");
}

TEST_F(ProgramDataTest, UnsetFallsBackToTheBuildTimeRoot)
{
    EXPECT_FALSE(environmentValueAnyCase("ProgramData").has_value());
    EXPECT_EQ(programDataRoot(), ZENDEL_PROGRAMDATA_EXPECTED);
    EXPECT_EQ(defaultProgramDataRoot(), ZENDEL_PROGRAMDATA_EXPECTED);
}

TEST_F(ProgramDataTest, NamesThatOnlyStartAlikeDoNotCount)
{
    setenv("ProgramDataX", "/x", 1);
    setenv("Program", "/y", 1);
    // The whole name must match, case aside; a longer or shorter name is not taken.
    EXPECT_FALSE(environmentValueAnyCase("ProgramData").has_value());
    unsetenv("ProgramDataX");
    unsetenv("Program");
}

TEST_F(ProgramDataTest, ProjSearchFolderIsFixedAtBuildTime)
{
    // The search folder is the build-time root plus "/Valdren/zorb/proj4", so this setting must
    // not change it.
    setenv("ProgramData", "/elsewhere", 1);
    EXPECT_EQ(projSearchFolder(), std::string(ZENDEL_PROGRAMDATA_EXPECTED) + "/Valdren/zorb/proj4");
}

TEST(NativeSeparator, IsSlash)
{
    EXPECT_EQ(kNativeSeparator, '/');
}
