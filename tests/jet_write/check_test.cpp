// The consistency check on files Access and Jet wrote: it must find nothing wrong in any of them.
#include <gtest/gtest.h>

#include "test_paths.h"
#include "write_helpers.h"

namespace {

// Parameterised on a fixture file name; the check runs once per file listed below.
class CheckFixture : public ::testing::TestWithParam<const char*> {};

TEST_P(CheckFixture, FindsNothingWrong)
{
    KORVALIS_REQUIRE_FIXTURE(path, GetParam());
    // Only passwordV2000.mdb is opened with a password, "password"; every other fixture gets the
    // empty string.
    const std::string pw = std::string(GetParam()) == "passwordV2000.mdb" ? "password" : "";
    // An empty text from checkText is the expected result for every fixture.
    EXPECT_EQ(jwtest::checkText(path, pw), "");
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CheckFixture,
                         ::testing::Values("adox_jet4.mdb", "bigIndexTestV2000.mdb", "compIndexTestV2000.mdb",
                                           "delColTestV2000.mdb", "delTestV2000.mdb", "emptyAccess2000.mdb",
                                           "emptyJet4.mdb", "fixedNumericTestV2000.mdb", "fixedTextTestV2000.mdb",
                                           "indexCursorTestV2000.mdb", "indexTestV2000.mdb", "noPasswordV2000.mdb",
                                           "overflowTestV2000.mdb", "passwordV2000.mdb", "queryTestV2000.mdb",
                                           "test2V2000.mdb", "testIndexPropertiesV2000.mdb", "testPromotionV2000.mdb",
                                           "testV2000.mdb"),
                         [](const auto& paramInfo) {
                             // Test names drop the extension, e.g. "testV2000.mdb" becomes
                             // "testV2000", since a dot is not allowed in a test name.
                             std::string n = paramInfo.param;
                             return n.substr(0, n.find('.'));
                         });

} // namespace
