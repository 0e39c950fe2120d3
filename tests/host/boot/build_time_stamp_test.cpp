/*
 * Checks how a four-part build version turns into a readable time: the third part counts days from
 * 2000-01-01, the fourth two-second steps within the day. A table of versions pins the format and
 * its calendar edges. The second test applies the same rules to the version generated for the
 * running build.
 */
#include "host/boot/build_time_stamp.h"

#include <gtest/gtest.h>

#include "host/boot/build_version.h"

namespace {

using host::BuildVersion;
using host::FormatBuildTimeStamp;
using host::ProgramBuildVersion;
using host::VersionText;

TEST(BuildTimeStamp, CountsDaysFrom2000AndRevisionsInTwoSecondSteps) {
    struct Case {
        BuildVersion version;
        const char* expected;
    };
    // First row: 7000 days lead to 2 March 2019, written month first, and 21600 steps of two
    // seconds are 43200 seconds, which is noon.
    const Case cases[] = {
        {{1, 0, 7000, 21600}, "03/02/2019 12:00:00 1.0.7000.21600"},
        {{1, 0, 0, 0}, "01/01/2000 00:00:00 1.0.0.0"},
        {{2, 3, 59, 43199}, "02/29/2000 23:59:58 2.3.59.43199"},  // leap day, last step of the day
        {{1, 2, 366, 1}, "01/01/2001 00:00:02 1.2.366.1"},
        {{1, 0, 36525, 43200}, "01/02/2100 00:00:00 1.0.36525.43200"},  // a full day of steps rolls over
    };
    for (const auto& c : cases) EXPECT_EQ(FormatBuildTimeStamp(c.version), c.expected);
    EXPECT_EQ(FormatBuildTimeStamp(1, 0, 7000, 21600), "03/02/2019 12:00:00 1.0.7000.21600");
}

TEST(BuildTimeStamp, ProgramVersionComesFromTheConfiguredBuild) {
    const BuildVersion& version = ProgramBuildVersion();
    EXPECT_EQ(version.majorVersion, GH_TEST_PROJECT_VERSION_MAJOR);
    EXPECT_EQ(version.minorVersion, GH_TEST_PROJECT_VERSION_MINOR);
    // 24 years with six leap days make 24 * 365 + 6 = 8766.
    EXPECT_GT(version.build, 8766);  // configured after 2024-01-01
    EXPECT_GE(version.revision, 0);
    EXPECT_LT(version.revision, 43200);
    EXPECT_EQ(VersionText(version), host::kBuildVersionText);
    static_assert(host::kBuildVersionBuild > 0, "the generated header is usable in constant expressions");
}

}  // namespace
