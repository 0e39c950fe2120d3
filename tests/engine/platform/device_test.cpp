/*
 * Checks how the facts about the machine are put together: an identifier kept in a file of the
 * data directory, defaults found on the machine, and overrides from an optional JSON file. Each
 * test calls Device::Initialize with a scratch directory and then reads the shared Device::Facts,
 * which every successful call replaces. A call that fails over a bad JSON file must leave the
 * earlier facts standing.
 */
#include "engine/platform/device.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>

namespace engine::platform {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class DeviceTest : public ::testing::Test {
protected:
    // The process id and the test name make the directory unique, and it is cleared first in case
    // an earlier run with the same id left something behind.
    void SetUp() override {
        _dir = fs::temp_directory_path() / ("device_test_" + std::to_string(getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(_dir);
        fs::create_directories(_dir);
    }
    void TearDown() override { fs::remove_all(_dir); }

    fs::path WriteJson(const std::string& text) {
        const fs::path file = _dir / "platform.json";
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the path is handed out. A second call overwrites the first file.
        std::ofstream(file) << text;
        return file;
    }

    static std::string Read(const fs::path& file) {
        std::stringstream text;
        text << std::ifstream(file).rdbuf();
        return text.str();
    }

    fs::path _dir;
};

TEST_F(DeviceTest, IdentifierIsMadeOnceAndKeptInTheDataDirectory) {
    const fs::path data = _dir / "data" / "nested";  // created when missing
    // A platform file that does not exist is no error; the defaults apply.
    Device::Initialize(data, _dir / "no-such-platform.json");
    const std::string id = Device::Facts().uniqueIdentifier;
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{32}"))) << id;
    // The file holds the 32 digits and nothing else, not even a newline.
    EXPECT_EQ(Read(data / "device_id"), id);

    Device::Initialize(data);
    EXPECT_EQ(Device::Facts().uniqueIdentifier, id);
    // One entry means that device_id stands alone in the directory.
    EXPECT_EQ(std::distance(fs::directory_iterator(data), fs::directory_iterator()), 1) << "a temporary file was left";

    Device::Initialize(_dir / "other");
    // The identifier belongs to the data directory, so another directory on the same machine gets
    // another one.
    EXPECT_NE(Device::Facts().uniqueIdentifier, id);
}

TEST_F(DeviceTest, AMalformedIdentifierFileIsReplaced) {
    // Empty, too short, upper case, and 31 digits instead of 32: the accepted form is exactly 32
    // lower-case hex digits.
    for (const char* content : {"", "XYZ", "0123456789ABCDEF0123456789ABCDEF", "0123456789abcdef0123456789abcde"}) {
        std::ofstream(_dir / "device_id") << content;
        Device::Initialize(_dir);
        const std::string id = Device::Facts().uniqueIdentifier;
        EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{32}"))) << content;
        // The replacement is written back, so the next start finds a good file.
        EXPECT_EQ(Read(_dir / "device_id"), id);
    }
}

TEST_F(DeviceTest, MachineFactsWithoutPlatformJson) {
    Device::Initialize(_dir);
    const DeviceFacts& facts = Device::Facts();
    EXPECT_THAT(facts.model, ::testing::StartsWith("Desktop "));
    // Something must follow the prefix.
    EXPECT_GT(facts.model.size(), std::string("Desktop ").size());
    EXPECT_GT(facts.systemMemoryMegabytes, 0);
    EXPECT_EQ(facts.graphicsVersion, "Headless");
    EXPECT_EQ(facts.systemLanguage, SystemLanguage::English);
    EXPECT_EQ(facts.reachability, NetworkReachability::ReachableViaLocalAreaNetwork);
}

TEST_F(DeviceTest, PlatformJsonOverridesEachFact) {
    // The "os" object in the same file is no concern of Device and does not disturb it.
    Device::Initialize(_dir, WriteJson(R"({"device": {"model": "Phone X", "systemLanguage": 14, "systemMemory": 3072,
        "graphicsVersion": "OpenGL ES 3.2", "reachability": "carrier",
        "uniqueIdentifier": "fixed-id"}, "os": {"packageName": "ignored here"}})"));
    const DeviceFacts& facts = Device::Facts();
    EXPECT_EQ(facts.model, "Phone X");
    EXPECT_EQ(facts.systemLanguage, SystemLanguage::French);
    EXPECT_EQ(facts.systemMemoryMegabytes, 3072);
    EXPECT_EQ(facts.graphicsVersion, "OpenGL ES 3.2");
    EXPECT_EQ(facts.reachability, NetworkReachability::ReachableViaCarrierDataNetwork);
    // An identifier given in the JSON is taken as it is and need not be 32 hex digits.
    EXPECT_EQ(facts.uniqueIdentifier, "fixed-id");

    // Reachability may be given as a number from 0 to 2 or by name; "carrier" is covered above.
    const std::pair<const char*, NetworkReachability> reachability[] = {
        {"0", NetworkReachability::NotReachable},
        {"1", NetworkReachability::ReachableViaCarrierDataNetwork},
        {"2", NetworkReachability::ReachableViaLocalAreaNetwork},
        {"\"none\"", NetworkReachability::NotReachable},
        {"\"local\"", NetworkReachability::ReachableViaLocalAreaNetwork},
    };
    for (const auto& [text, expected] : reachability) {
        Device::Initialize(_dir, WriteJson(std::string(R"({"device": {"reachability": )") + text + "}}"));
        EXPECT_EQ(Device::Facts().reachability, expected) << text;
    }
}

TEST_F(DeviceTest, ABadPlatformJsonThrowsNamingFileAndMemberAndKeepsThePreviousFacts) {
    // A good start first, so there are facts to keep when the later calls fail.
    Device::Initialize(_dir);
    const std::string id = Device::Facts().uniqueIdentifier;
    // The second text must appear in the message: the path of the member, or what is wrong with
    // the document as a whole. Wrong types, a fraction, values out of range and an empty
    // identifier are all refused.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"device": {"model": )", "not valid JSON"},
        {R"([1, 2])", "must hold an object"},
        {R"({"device": "phone"})", "\"device\""},
        {R"({"device": {"model": 7}})", "device.model"},
        {R"({"device": {"systemLanguage": "fr"}})", "device.systemLanguage"},
        {R"({"device": {"systemLanguage": 44}})", "device.systemLanguage"},
        {R"({"device": {"systemLanguage": 1.5}})", "device.systemLanguage"},
        {R"({"device": {"systemMemory": -1}})", "device.systemMemory"},
        {R"({"device": {"reachability": 3}})", "device.reachability"},
        {R"({"device": {"reachability": "wifi"}})", "device.reachability"},
        {R"({"device": {"uniqueIdentifier": ""}})", "device.uniqueIdentifier"},
    };
    for (const auto& [text, member] : cases) {
        const fs::path file = WriteJson(text);
        try {
            Device::Initialize(_dir, file);
            ADD_FAILURE() << "accepted " << text;
        } catch (const std::runtime_error& e) {
            // The path is needed too, as the member alone does not tell which file to mend.
            EXPECT_THAT(e.what(), HasSubstr(file.string()));
            EXPECT_THAT(e.what(), HasSubstr(member));
        }
    }
    EXPECT_EQ(Device::Facts().uniqueIdentifier, id);
}

TEST_F(DeviceTest, ADataDirectoryThatCannotBeMadeThrowsNamingIt) {
    // A plain file stands where a parent directory is needed, so creation fails whatever rights
    // the user has.
    std::ofstream(_dir / "file") << "x";
    try {
        Device::Initialize(_dir / "file" / "data");
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_THAT(e.what(), HasSubstr((_dir / "file" / "data").string()));
    }
}

}  // namespace
}  // namespace engine::platform
