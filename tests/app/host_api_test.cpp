// The host API as `gamehost lua` offers it: host classes by namespace path, static members, operations.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::pair<int, std::string> RunLua(const std::string& source) {
    const auto file = std::filesystem::temp_directory_path() / ("host-api-" + std::to_string(::getpid()) + ".lua");
    std::ofstream(file) << source;
    FILE* pipe = popen((std::string(GAMEHOST_EXE) + " lua " + file.string() + " 2>&1").c_str(), "r");
    std::string out;
    std::array<char, 4096> buffer{};
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
    const int raw = pclose(pipe);
    std::filesystem::remove(file);
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, out};
}

}  // namespace

TEST(HostApi, ScriptsReachHostClassesByNamespacePath) {
    auto [status, out] = RunLua(R"(
assert(Common.GameUtils.Instance:MD5Hash("abc") == "900150983cd24fb0d6963f7d28e17f72")
assert(Common.GameUtils.Instance:ConvertMegabytesToBytes(3) == 3 * 1048576)
assert(math.type(Common.GameUtils.Instance:ConvertMegabytesToBytes(3)) == "integer")
assert(Settings.FrameRate == 30 and Settings.LanguageKey == "KEY_LANG")
assert(Settings.BuiltInLabel == "built-in")
assert(#Settings.GetAppStoreUrl(0) == 0)
assert(Managers.PatchManager.Instance.bundle == 0)
assert(Managers.DownloadableManager.MakeSearchKey("localization", "en") == "localization@en")
local ok, err = pcall(function() return Managers.GameManager.Instance end)
assert(not ok and tostring(err):find("Pre%-instantiation missing%. An instance of GameManager"), tostring(err))
assert(Managers.GameManager.MyEscapeURL("a b+c") == "a%20b%2Bc")
LogUtil.Warning("from a script")
)");
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("<color=white>from a script</color>"), std::string::npos) << out;
}
