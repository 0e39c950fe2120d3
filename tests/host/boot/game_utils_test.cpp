/*
 * Exercises the boot utilities: MD5 digests, signing of request forms, size conversions, the
 * language choice, the system information lines and the search for components across scenes. The
 * signing tests build the expected text by hand and hash it with the same MD5 call, so they rest
 * on the reference digests checked first. Language tests swap in a preference store of their own,
 * while the logging and search tests work on process-wide log settings and a local engine.
 */
#include "host/boot/game_utils.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/net/form.h"
#include "engine/platform/device.h"
#include "engine/prefs/preference_store.h"
#include "host/boot/log_util.h"
#include "host/boot/settings.h"

namespace {

using Common::GameUtils;
using engine::net::Form;
using engine::platform::SystemLanguage;

GameUtils& Utils() {
    return GameUtils::Instance();
}

TEST(GameUtilsMD5, MatchesTheReferenceDigests) {
    // The 80-digit input is longer than one 64-byte MD5 block, and the last one passes its length
    // because a plain literal would end at the zero byte.
    const std::pair<std::string, const char*> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        {std::string("a\0b", 3), "70350f6027bce3713f6b76473084309b"},
    };
    for (const auto& [input, digest] : cases) {
        // Twice each: the reused context must start clean for every digest.
        EXPECT_EQ(Utils().MD5Hash(input), digest);
        EXPECT_EQ(Utils().MD5Hash(input), digest);
    }
}

TEST(GameUtilsAddSign, SignsSortedUnescapedFieldsFollowedByTheKey) {
    const std::string key = "K0123456789abcdefghijklmnopqrstu";
    Form form{{"version", "1.0.3"}, {"opId", "2"}};
    Utils().AddSign(&form, key);
    ASSERT_EQ(form.Size(), 3u);
    EXPECT_EQ(form.Fields()[2].first, "sign");
    // The signed text is the fields sorted by key, joined as key=value with "&", and then the key
    // with no separator: "opId=2&version=1.0.3K0123...".
    EXPECT_EQ(form.Fields()[2].second, Utils().MD5Hash("opId=2&version=1.0.3" + key));
    EXPECT_EQ(form.Fields()[0].first, "version");  // the form keeps its own order
}

TEST(GameUtilsAddSign, OrdersKeysByBytesAndKeepsValuesRaw) {
    // Ordinal: "B" (0x42) < "_" (0x5F) < "a" (0x61) < "b" < "\xC3\xA9" (UTF-8, above ASCII).
    Form form{{"\xC3\xA9", "e"}, {"b", "x y"}, {"a", "1&2=3"}, {"_", "%20"}, {"B", "+"}};
    Utils().AddSign(form, "key");
    // The "&" and "=" inside the value of "a" stay as they are, so the hashed text can't be split
    // back into fields. Nothing is escaped or decoded, "%20" included.
    EXPECT_EQ(*form.Find("sign"), Utils().MD5Hash("B=+&_=%20&a=1&2=3&b=x y&\xC3\xA9=ekey"));
}

TEST(GameUtilsAddSign, LeavesNullAndEmptyFormsAloneAndRefusesASecondSign) {
    Utils().AddSign(nullptr, "key");
    Form empty;
    Utils().AddSign(&empty, "key");
    EXPECT_TRUE(empty.Empty());

    Form form{{"token", "t"}};
    Utils().AddSign(form, "key");
    // The second call throws before it changes the form, which still holds just "token" and the
    // first "sign".
    EXPECT_THROW(Utils().AddSign(form, "key"), std::invalid_argument);
    EXPECT_EQ(form.Size(), 2u);
}

TEST(GameUtilsConversions, UseFloatPrecisionForMegabytes) {
    // 16777217 is 2^24 + 1, which a float can't hold; it becomes 16777216, and dividing by 1048576
    // gives exactly 16. The last row is 3 * 2^40 / 2^20 = 3145728, still exact in a float.
    const std::pair<int64_t, double> toMegabytes[] = {
        {0, 0.0},
        {1048576, 1.0},
        {524288, 0.5},
        {16777217, 16.0},  // above 2^24 the byte count itself rounds to a float first
        {int64_t{3} << 40, 3145728.0},
    };
    for (const auto& [bytes, megabytes] : toMegabytes) {
        EXPECT_EQ(Utils().ConvertBytesToMegabytes(bytes), megabytes) << bytes << " bytes";
    }
    EXPECT_EQ(Utils().ConvertMegabytesToBytes(3), 3 * 1048576);
    EXPECT_EQ(Utils().ConvertMegabytesToBytes(0), 0);
    // 2^30 megabytes times 2^20 is 2^50 bytes, which only fits if the multiplication is done in 64
    // bits.
    EXPECT_EQ(Utils().ConvertMegabytesToBytes(int64_t{1} << 30), int64_t{1} << 50);
}

// Gives each test an empty preference store in a file of its own and English as the device
// language, so no preference from another test or run decides the result.
class GameUtilsLanguage : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name keep test processes that run side by side from sharing a file.
        _file = std::filesystem::temp_directory_path() /
                ("hb_game_utils_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".db");
        std::filesystem::remove(_file);
        engine::prefs::PreferenceStore::SetDefault(std::make_shared<engine::prefs::PreferenceStore>(_file));
        engine::platform::Device::MutableFacts().systemLanguage = SystemLanguage::English;
    }
    void TearDown() override {
        // The default store is dropped before its file and the "-wal" and "-shm" companions are
        // deleted, so the fixture doesn't remove files under the store still in use.
        engine::prefs::PreferenceStore::SetDefault(nullptr);
        for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(_file.string() + suffix);
    }

private:
    std::filesystem::path _file;
};

TEST_F(GameUtilsLanguage, PreferredLanguageWinsOverTheDevice) {
    EXPECT_EQ(Utils().GetSystemOrPreferredLanguage(), SystemLanguage::English);
    Utils().SetPreferredLanguage(SystemLanguage::Japanese);
    // The device language changes after the preference is set, so a result of Japanese can only
    // come from the stored value.
    engine::platform::Device::MutableFacts().systemLanguage = SystemLanguage::French;
    EXPECT_EQ(Utils().GetSystemOrPreferredLanguage(), SystemLanguage::Japanese);
    EXPECT_EQ(engine::prefs::PreferenceStore::Default().GetInt("KEY_LANG"), 22);
}

TEST_F(GameUtilsLanguage, AStoredAfrikaansIsStillAPreference) {
    // Language 0 is a real language, not "unset": only the key's presence decides.
    Utils().SetPreferredLanguage(SystemLanguage::Afrikaans);
    EXPECT_EQ(Utils().GetSystemOrPreferredLanguage(), SystemLanguage::Afrikaans);
}

TEST(GameUtilsSystemInfo, WritesTwoDebugLinesOnlyAtDebugLevel) {
    auto& facts = engine::platform::Device::MutableFacts();
    facts.systemMemoryMegabytes = 4096;
    facts.graphicsVersion = "Headless 1.0";
    std::vector<std::string> lines;
    // Only console output is switched off; subscribers still get the messages, which is how
    // `lines` is filled.
    engine::Log::SetConsoleEnabled(false);
    auto id = engine::Log::Subscribe([&](const engine::LogMessage& m) { lines.emplace_back(m.text); });

    Utils().ShowSystemInfo();
    EXPECT_TRUE(lines.empty());
    LogUtil::SetLevel(LogUtil::LogLevel::Debug);
    Utils().ShowSystemInfo();
    // The level is process-wide, so it goes back to Warning before later tests run.
    LogUtil::SetLevel(LogUtil::LogLevel::Warning);

    engine::Log::Unsubscribe(id);
    engine::Log::SetConsoleEnabled(true);
    EXPECT_EQ(lines, (std::vector<std::string>{"<color=white>## System memory: 4096 MB</color>",
                                               "<color=white>## Graphics API: Headless 1.0</color>"}));
    EXPECT_EQ(Utils().GetBuildTarget(), "Android");
}

}  // namespace

namespace {
struct Marker : engine::Component {
    static void Describe(engine::ClassBuilder<Marker>& c) { c.Name("Marker").Base<engine::Component>(); }
    const engine::ClassDescription& Class() const override { return engine::ClassOf<Marker>(); }
    int id = 0;
};
}  // namespace

TEST(GameUtilsFindObjectsOfTypeAll, FindsInactiveObjectsSceneBySceneRootByRootDepthFirst) {
    engine::Engine engine;
    auto& scenes = engine.Scenes();
    engine::Scene& first = scenes.CreateScene("first");
    engine::Scene& second = scenes.CreateScene("second");
    // The parent is set before the marker is added, and the id also names the object, so the ids
    // found later tell the order of the walk.
    auto make = [](engine::Scene& s, int id, engine::SceneObject* parent = nullptr) {
        auto* o = engine::SceneObject::Create("o" + std::to_string(id), &s);
        if (parent) o->GetTransform().SetParent(&parent->GetTransform());
        o->AddComponent<Marker>()->id = id;
        return o;
    };
    auto* a = make(first, 1);
    make(first, 2, a)->SetActive(false);
    // Object 4 is made before object 3 but lies in the second scene, so an order by creation would
    // give 1, 2, 4, 3 instead of the expected 1, 2, 3, 4.
    make(second, 4);
    make(first, 3);
    // With its root inactive too, object 2 is inactive both by itself and through its parent, and
    // must still be found.
    a->SetActive(false);
    std::vector<int> ids;
    for (Marker* m : Common::GameUtils::FindObjectsOfTypeAll<Marker>()) ids.push_back(m->id);
    EXPECT_EQ(ids, (std::vector<int>{1, 2, 3, 4}));
}
