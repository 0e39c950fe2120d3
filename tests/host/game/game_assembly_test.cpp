// The full game as the composition root assembles it: every step of the start and cleanup routines is
// provided, except the ones listed in one place as not yet provided, and the texts reach the boot screens.
#include "host/game/game_assembly.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "host/patch/patch_manager.h"

namespace {

std::string Listed(const std::vector<std::string_view>& names) {
    std::string out;
    for (std::string_view name : names) out += "\n  " + std::string(name);
    return out;
}

TEST(GameAssembly, TheFullGameProvidesEveryStepButTheOnesNotYetProvided) {
    const auto steps = host::AssembleBootSteps();
    const std::vector<std::string_view> unprovided = steps->Unprovided();
    const std::vector<std::string_view>& expected = host::StepsNotYetProvided();
    std::vector<std::string_view> forgotten, nowProvided;
    for (std::string_view name : unprovided)
        if (std::find(expected.begin(), expected.end(), name) == expected.end()) forgotten.push_back(name);
    for (std::string_view name : expected)
        if (std::find(unprovided.begin(), unprovided.end(), name) == unprovided.end()) nowProvided.push_back(name);
    EXPECT_TRUE(forgotten.empty()) << "steps nobody provides; provide them in AssembleBootSteps:" << Listed(forgotten);
    EXPECT_TRUE(nowProvided.empty()) << "steps now provided; remove them from StepsNotYetProvided:"
                                     << Listed(nowProvided);
}

TEST(GameAssembly, TheBootScreensShareTheLocalizationTexts) {
    const auto steps = host::AssembleBootSteps();
    ASSERT_TRUE(steps->texts);
    EXPECT_EQ(&Managers::PatchManager::Instance().Texts(), steps->texts.get());
    Managers::PatchManager::Instance().UseTexts(nullptr);
}

}  // namespace
