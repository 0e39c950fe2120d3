#pragma once
// A simulation of the Android platform classes as the host reaches them through the engine's bridge:
// objects by class name, methods and fields by their platform names, values of a few primitive kinds.
// Host code written against it runs unchanged on a real bridge later. Every call is recorded so tests
// can check what the host asked of the platform, in order.
//
// Simulated: the current activity ("getPackageManager", "getSystemService", "startActivity", "finish",
// "getPackageName"); the package manager ("getLaunchIntentForPackage", "getInstalledPackages" giving a list
// with "size"/"get" of package infos with field "packageName"); "android.content.Intent" (constructible;
// "setFlags", "addFlags", "setAction", "setData", "setPackage" and getters); "android.net.Uri" "parse";
// "android.app.PendingIntent" "getActivity"; the alarm manager ("set", "cancel"); "java.lang.System"
// "currentTimeMillis"; "android.os.SystemClock" "elapsedRealtime"; "android.os.Process" "myPid" and
// "killProcess"; and the usual constants of those classes through GetStatic.
//
// Integer parameters take int32 or int64 (scripts hold 64-bit integers), an int parameter only within
// range. Main thread only.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace engine::platform {

class BridgeObject;
using BridgeObjectPtr = std::shared_ptr<BridgeObject>;
using BridgeValue = std::variant<std::monostate, bool, int32_t, int64_t, double, std::string, BridgeObjectPtr>;

// What the platform side raised: the message starts with the platform's exception class where there is one.
struct BridgeError : std::runtime_error {
    using runtime_error::runtime_error;
};

// A value as the call log shows it: null, true/false, numbers, text as it is, objects by ToString().
std::string BridgeValueText(const BridgeValue& value);

class BridgeObject : public std::enable_shared_from_this<BridgeObject> {
public:
    virtual ~BridgeObject() = default;
    BridgeObject(const BridgeObject&) = delete;
    BridgeObject& operator=(const BridgeObject&) = delete;

    const std::string& ClassName() const { return _className; }
    // Throws BridgeError for an unknown method, wrong arguments, or a method listed in failingMethods.
    BridgeValue Call(std::string_view method, std::vector<BridgeValue> args = {});
    BridgeValue Get(std::string_view field);  // throws BridgeError for an unknown field
    virtual std::string ToString() const;     // the platform's toString(); also callable as "toString"

protected:
    explicit BridgeObject(std::string className) : _className(std::move(className)) {}
    virtual BridgeValue Invoke(std::string_view method, std::vector<BridgeValue>& args);
    virtual BridgeValue Field(std::string_view field);

private:
    std::string _className;
};

struct BridgeCall {
    std::string target;             // class name of the object, or of the class for static calls and constructors
    std::string method;             // constructors are "<init>"
    std::vector<std::string> args;  // as BridgeValueText
};

class OsBridge {
public:
    static OsBridge& Instance();

    // Settings back to their defaults, then the "os" object of the file applied: "packageName" (string),
    // "installedPackages", "launchablePackages", "failingMethods" (arrays of strings). A missing file
    // leaves the defaults; a bad one throws std::runtime_error naming the file and the member.
    void Configure(const std::filesystem::path& platformJson);
    // Defaults, the default process killer, no pending alarm, a fresh activity and an empty call log.
    void Reset();

    BridgeObjectPtr CurrentActivity();
    BridgeObjectPtr New(std::string_view className, std::vector<BridgeValue> args = {});
    BridgeValue CallStatic(std::string_view className, std::string_view method, std::vector<BridgeValue> args = {});
    BridgeValue GetStatic(std::string_view className, std::string_view field);

    const std::vector<BridgeCall>& Calls() const { return _calls; }
    void ClearCalls() { _calls.clear(); }

    static constexpr const char* kDefaultPackageName = "com.example.gamehost";
    std::string packageName = kDefaultPackageName;
    std::vector<std::string> installedPackages;  // besides our own package, which is always installed
    // Packages with a launch intent; empty means every installed package and our own.
    std::vector<std::string> launchablePackages;
    std::set<std::string> failingMethods;  // calls of these method names raise BridgeError

    // What "killProcess" does. The default, for our own pid only: when an alarm with our launch intent is
    // pending, a detached child waits for its trigger time and starts this executable again with the same
    // command line; then the process ends with status 0. An empty function restores the default.
    void SetProcessKiller(std::function<void(int32_t pid)> killer);
    // The command line the relaunch repeats; without it the one in /proc/self/cmdline is used.
    void SetCommandLine(int argc, char** argv);

    // Wall-clock milliseconds of the pending alarm whose intent launches our own package.
    std::optional<int64_t> ScheduledRelaunchMillis() const { return _scheduledRelaunchMillis; }
    bool ActivityFinished() const { return _activityFinished; }

    bool IsInstalled(std::string_view package) const;
    bool IsLaunchable(std::string_view package) const;

private:
    friend class BridgeObject;
    friend struct BridgeInternals;
    OsBridge();
    void Record(std::string_view target, std::string_view method, const std::vector<BridgeValue>& args);
    void ThrowIfFailing(std::string_view target, std::string_view method) const;

    std::vector<BridgeCall> _calls;
    std::function<void(int32_t)> _processKiller;
    std::vector<std::string> _commandLine;
    std::optional<int64_t> _scheduledRelaunchMillis;
    bool _activityFinished = false;
    BridgeObjectPtr _activity;
};

}  // namespace engine::platform
