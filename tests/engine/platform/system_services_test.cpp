/*
 * Checks that the clipboard keeps just its latest text while the vibration and URL services record
 * requests in order; their state sits behind static functions, so it lasts until the Reset calls
 * clear it.
 */
#include "engine/platform/system_services.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace engine::platform {
namespace {

using ::testing::ElementsAre;

TEST(SystemServicesTest, EachServiceKeepsWhatWasAskedUntilReset) {
    Clipboard::SetText("first");
    Clipboard::SetText("héllo\nworld");
    EXPECT_EQ(Clipboard::GetText(), "héllo\nworld");

    // Zero and negative durations leave no record, so these four calls yield two entries.
    Vibration::Vibrate(30);
    Vibration::Vibrate(0);
    Vibration::Vibrate(-5);
    Vibration::Vibrate(400);
    EXPECT_THAT(Vibration::Calls(), ElementsAre(30, 400));

    UrlOpener::Open("https://127.0.0.1/store");
    UrlOpener::Open("mailto:a@b?subject=x%20y");
    EXPECT_THAT(UrlOpener::Opened(), ElementsAre("https://127.0.0.1/store", "mailto:a@b?subject=x%20y"));

    Clipboard::Reset();
    Vibration::Reset();
    UrlOpener::Reset();
    EXPECT_EQ(Clipboard::GetText(), "");
    EXPECT_TRUE(Vibration::Calls().empty());
    EXPECT_TRUE(UrlOpener::Opened().empty());
}

}  // namespace
}  // namespace engine::platform
