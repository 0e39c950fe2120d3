// relaunch_probe DIR [ARGS...]
// First run (no DIR/first): schedules its own relaunch 200 ms ahead exactly as the host does and kills
// itself through the bridge. Second run: writes DIR/marker with what the test checks about the new process.
#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <variant>

#include "engine/platform/os_bridge.h"

namespace fs = std::filesystem;
using namespace engine::platform;

namespace {

void ScheduleRelaunchAndDie() {
    OsBridge& bridge = OsBridge::Instance();
    auto activity = bridge.CurrentActivity();
    auto packageManager = std::get<BridgeObjectPtr>(activity->Call("getPackageManager"));
    auto intent = std::get<BridgeObjectPtr>(packageManager->Call("getLaunchIntentForPackage", {bridge.packageName}));
    intent->Call("setFlags", {int32_t{0x20000000}});
    auto pending = bridge.CallStatic("android.app.PendingIntent", "getActivity",
                                     {activity, int32_t{0}, intent, int32_t{0x08000000}});
    auto alarm = std::get<BridgeObjectPtr>(activity->Call("getSystemService", {std::string("alarm")}));
    auto now = std::get<int64_t>(bridge.CallStatic("java.lang.System", "currentTimeMillis"));
    alarm->Call("set", {int32_t{1}, now + 200, pending});
    activity->Call("finish");
    bridge.CallStatic("android.os.Process", "killProcess", {bridge.CallStatic("android.os.Process", "myPid")});
}

std::string OpenDescriptorsAbove2() {
    std::string list;
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return "unreadable";
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == ".." || std::stoi(name) <= 2 || std::stoi(name) == dirfd(dir)) continue;
        list += name + " ";
    }
    closedir(dir);
    return list;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 64;
    OsBridge::Instance().SetCommandLine(argc, argv);
    const fs::path dir = argv[1];
    if (!fs::exists(dir / "first")) {
        std::ofstream(dir / "first") << getpid();
        ScheduleRelaunchAndDie();
        return 3;  // killProcess returned: the relaunch did not take over
    }
    const std::string descriptors = OpenDescriptorsAbove2();  // before this run opens any file itself
    {
        std::ofstream out(dir / "marker.tmp");
        out << "pid " << getpid() << "\n";
        out << "session_leader " << (getsid(0) == getpid() ? 1 : 0) << "\n";
        out << "fds " << descriptors << "\n";
        out << "args";
        for (int i = 1; i < argc; ++i) out << " [" << argv[i] << "]";
        out << "\n";
    }
    fs::rename(dir / "marker.tmp", dir / "marker");
    return 0;
}
