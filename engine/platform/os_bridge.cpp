/*
 * Simulates a small part of the Android API on a desktop. Callers name classes, methods and fields
 * as strings, and each simulated object answers in its own Invoke or Field. A method call or
 * construction is recorded, may then fail on purpose, and only then has its arguments checked;
 * errors are BridgeErrors with Java exception text. The OsBridge singleton holds the shared state:
 * packages, recorded calls, the finished flag and one relaunch time. An alarm for the own package
 * sets that time, and killing the own process reads it and forks a child that waits and starts the
 * program again.
 */
#include "engine/platform/os_bridge.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <sstream>

#include "engine/core/log.h"
#include "engine/platform/platform_json.h"

namespace engine::platform {
namespace {

// These names are compared as text with what callers pass in and with the class name of each
// simulated object, so they must match the platform's spelling exactly.
constexpr const char* kActivityClass = "android.app.Activity";
constexpr const char* kPackageManagerClass = "android.content.pm.PackageManager";
constexpr const char* kPackageInfoClass = "android.content.pm.PackageInfo";
constexpr const char* kListClass = "java.util.ArrayList";
constexpr const char* kIntentClass = "android.content.Intent";
constexpr const char* kUriClass = "android.net.Uri";
constexpr const char* kPendingIntentClass = "android.app.PendingIntent";
constexpr const char* kAlarmManagerClass = "android.app.AlarmManager";
constexpr const char* kSystemClass = "java.lang.System";
constexpr const char* kSystemClockClass = "android.os.SystemClock";
constexpr const char* kProcessClass = "android.os.Process";
constexpr const char* kContextClass = "android.content.Context";

constexpr const char* kActionMain = "android.intent.action.MAIN";
constexpr const char* kActionView = "android.intent.action.VIEW";
constexpr const char* kCategoryLauncher = "android.intent.category.LAUNCHER";

// GetStatic hands these out and the alarm manager compares against them, so both sides must use
// the same constants.
constexpr int32_t kAlarmRtcWakeup = 0, kAlarmRtc = 1, kAlarmElapsedWakeup = 2, kAlarmElapsed = 3;

int64_t WallMillis() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// CLOCK_BOOTTIME keeps counting while the machine is suspended, as the platform's elapsedRealtime
// does. 12 s and 345678901 ns give 12345 ms.
int64_t ElapsedRealtimeMillis() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

[[noreturn]] void Raise(std::string text) {
    throw BridgeError(std::move(text));
}

std::string Qualified(std::string_view cls, std::string_view member) {
    return std::string(cls) + "." + std::string(member);
}

// ---- argument checking ---------------------------------------------------------------------------------

enum class Kind { Int, Long, String, StringOrNull, Object, ObjectOrNull };
// className is set and read only for the two object kinds; it stays null for the others.
struct Param {
    Kind kind;
    const char* className = nullptr;
};
using Signature = std::initializer_list<Param>;

constexpr Param kInt{Kind::Int};
constexpr Param kLong{Kind::Long};
constexpr Param kString{Kind::String};
constexpr Param kStringOrNull{Kind::StringOrNull};
constexpr Param Obj(const char* cls) {
    return {Kind::Object, cls};
}
constexpr Param ObjOrNull(const char* cls) {
    return {Kind::ObjectOrNull, cls};
}

// Applies Java's widening rule: an int passes for a long. Booleans and doubles match no kind here.
bool Matches(const BridgeValue& value, const Param& param) {
    const bool isNull = std::holds_alternative<std::monostate>(value);
    switch (param.kind) {
        case Kind::Int:
            if (std::holds_alternative<int32_t>(value)) return true;
            // A 64-bit value passes as an int when it fits: 5 is accepted, 3000000000 is not.
            // IntArg relies on this check for its cast.
            if (auto v = std::get_if<int64_t>(&value)) return *v >= INT32_MIN && *v <= INT32_MAX;
            return false;
        case Kind::Long:
            return std::holds_alternative<int32_t>(value) || std::holds_alternative<int64_t>(value);
        case Kind::StringOrNull:
            // Null is accepted at once; anything else must pass the test of the plain kind below.
            if (isNull) return true;
            [[fallthrough]];
        case Kind::String:
            return std::holds_alternative<std::string>(value);
        case Kind::ObjectOrNull:
            if (isNull) return true;
            [[fallthrough]];
        case Kind::Object: {
            auto object = std::get_if<BridgeObjectPtr>(&value);
            // Names must be equal: there is no notion of a subclass standing in for its base.
            return object != nullptr && *object && (*object)->ClassName() == param.className;
        }
    }
    return false;
}

// Names types as a Java signature would, so a parameter that allows null reads the same as one
// that does not.
std::string ParamName(const Param& param) {
    switch (param.kind) {
        case Kind::Int:
            return "int";
        case Kind::Long:
            return "long";
        case Kind::String:
        case Kind::StringOrNull:
            return "String";
        case Kind::Object:
        case Kind::ObjectOrNull:
            return param.className;
    }
    return "?";
}

// Describes what the caller actually passed, for the second half of the mismatch message; a null
// object pointer reads as "null".
std::string TypeName(const BridgeValue& value) {
    struct Visitor {
        std::string operator()(std::monostate) const { return "null"; }
        std::string operator()(bool) const { return "boolean"; }
        std::string operator()(int32_t) const { return "int"; }
        std::string operator()(int64_t) const { return "long"; }
        std::string operator()(double) const { return "double"; }
        std::string operator()(const std::string&) const { return "String"; }
        std::string operator()(const BridgeObjectPtr& object) const { return object ? object->ClassName() : "null"; }
    };
    return std::visit(Visitor{}, value);
}

// Used for both signatures and actual arguments, with `name` turning one item into text. Two items
// give "(int, long)" and none give "()".
template <typename Items, typename Name>
std::string Joined(const Items& items, Name name) {
    std::string text = "(";
    bool first = true;
    for (const auto& item : items) {
        if (!first) text += ", ";
        text += name(item);
        first = false;
    }
    return text + ")";
}

bool Fits(const std::vector<BridgeValue>& args, Signature signature) {
    // The counts are compared first, so `param` cannot run past the end of the signature in the
    // loop.
    if (args.size() != signature.size()) return false;
    auto param = signature.begin();
    for (const auto& arg : args) {
        if (!Matches(arg, *param++)) return false;
    }
    return true;
}

// Returns the index of the first signature the arguments fit; throws naming class, method and signatures.
size_t ExpectOverload(std::string_view cls, std::string_view method, const std::vector<BridgeValue>& args,
                      std::initializer_list<Signature> overloads) {
    // The index tells the caller which overload was meant. The first fit wins, so the order of the
    // list matters where two signatures accept the same arguments.
    size_t index = 0;
    for (const auto& signature : overloads) {
        if (Fits(args, signature)) return index;
        ++index;
    }
    // Builds the list of accepted forms only on failure, for example "takes () or (String), not
    // (int)".
    std::string wanted;
    for (const auto& signature : overloads) {
        if (!wanted.empty()) wanted += " or ";
        wanted += Joined(signature, ParamName);
    }
    Raise("java.lang.IllegalArgumentException: " + Qualified(cls, method) + " takes " + wanted + ", not " +
          Joined(args, TypeName));
}

// The check for methods with a single form. Once it returns, count and types are known, so the
// code after it may index `args` and unwrap values directly.
void Expect(std::string_view cls, std::string_view method, const std::vector<BridgeValue>& args, Signature signature) {
    ExpectOverload(cls, method, args, {signature});
}

// Call only after a kInt check: the cast would cut off a larger 64-bit value, and std::get throws
// for other types.
int32_t IntArg(const BridgeValue& value) {
    if (auto v = std::get_if<int32_t>(&value)) return *v;
    return static_cast<int32_t>(std::get<int64_t>(value));
}

// Widens an int, since a kLong parameter accepts both integer types.
int64_t LongArg(const BridgeValue& value) {
    if (auto v = std::get_if<int32_t>(&value)) return *v;
    return std::get<int64_t>(value);
}

// Empty for null but also for any other type, so the type has to be checked before the result is
// taken to mean null.
std::optional<std::string> StringArg(const BridgeValue& value) {
    if (auto v = std::get_if<std::string>(&value)) return *v;
    return std::nullopt;
}

// Null gives a null pointer, which the caller must expect when its signature allows null. After an
// Obj check the result is not null.
template <typename T>
std::shared_ptr<T> ObjectArg(std::string_view cls, std::string_view method, const BridgeValue& value) {
    auto object = std::get_if<BridgeObjectPtr>(&value);
    if (object == nullptr || !*object) return nullptr;
    // Matches compares only class names, so an object of another C++ type could carry the right
    // name. The cast catches that before its members are used.
    auto typed = std::dynamic_pointer_cast<T>(*object);
    if (!typed) {
        Raise("java.lang.IllegalArgumentException: " + Qualified(cls, method) + " was given a " +
              (*object)->ClassName() + " the platform did not make");
    }
    return typed;
}

// Keeps null and the empty string apart: a missing text becomes a null value, an empty one stays a
// string.
BridgeValue NullableString(const std::optional<std::string>& text) {
    return text ? BridgeValue(*text) : BridgeValue();
}

}  // namespace

// ---- the simulated classes -------------------------------------------------------------------------------

struct BridgeInternals {
    // The simulated classes below change the bridge's underscored members through these functions,
    // which keeps the places that touch them few and easy to find.
    static OsBridge& Bridge() { return OsBridge::Instance(); }
    static void SetFinished() { Bridge()._activityFinished = true; }
    static void SetRelaunch(std::optional<int64_t> millis) { Bridge()._scheduledRelaunchMillis = millis; }
    static const std::vector<std::string>& CommandLine() { return Bridge()._commandLine; }
    // Runs whichever killer is installed. The default one does not return when given this
    // process's own id, while a replacement may.
    static void Kill(int32_t pid) { Bridge()._processKiller(pid); }
    static void DefaultProcessKiller(int32_t pid);
};

namespace {

// Holds the text as given, without parsing or validating it. Nothing changes it after
// construction, so several intents can share one object.
class UriObject : public BridgeObject {
public:
    explicit UriObject(std::string text) : BridgeObject(kUriClass), _text(std::move(text)) {}
    std::string ToString() const override { return _text; }

protected:
    BridgeValue Invoke(std::string_view method, std::vector<BridgeValue>& args) override {
        if (method == "getScheme") {
            Expect(ClassName(), method, args, {});
            // "market:item" gives "market", and text without a colon gives null. A colon in first
            // place gives an empty string, not null.
            auto colon = _text.find(':');
            return colon == std::string::npos ? BridgeValue() : BridgeValue(_text.substr(0, colon));
        }
        return BridgeObject::Invoke(method, args);
    }

private:
    std::string _text;
};

// A mutable description of what to start. The fields are public because the activity, the pending
// intents and LaunchIntent in this file work on them directly; callers of the bridge go through
// Invoke.
class IntentObject : public BridgeObject {
public:
    IntentObject() : BridgeObject(kIntentClass) {}

    std::optional<std::string> action;
    std::vector<std::string> categories;
    std::shared_ptr<UriObject> data;
    int32_t flags = 0;
    std::optional<std::string> package;

    // A pending intent keeps the intent as it was when made, like the platform's copy.
    std::shared_ptr<IntentObject> Copy() const {
        auto copy = std::make_shared<IntentObject>();
        copy->action = action;
        copy->categories = categories;
        // Shares the Uri object rather than copying it, which is enough because a Uri does not
        // change. The other fields are copied by value.
        copy->data = data;
        copy->flags = flags;
        copy->package = package;
        return copy;
    }

    // Shows only the parts that are set. Action A with categories x and y gives "Intent { act=A
    // cat=[x,y] }". The text ends up in recorded calls and in the error of startActivity.
    std::string ToString() const override {
        std::string text = "Intent {";
        if (action) text += " act=" + *action;
        if (!categories.empty()) {
            text += " cat=[";
            for (size_t i = 0; i < categories.size(); ++i) text += (i ? "," : "") + categories[i];
            text += "]";
        }
        if (data) text += " dat=" + data->ToString();
        if (flags != 0) {
            char hex[16];
            // Printed as unsigned, so a set top bit does not matter; at most eight digits and the
            // terminator go into the buffer.
            std::snprintf(hex, sizeof hex, "%x", static_cast<uint32_t>(flags));
            text += std::string(" flg=0x") + hex;
        }
        if (package) text += " pkg=" + *package;
        return text + " }";
    }

protected:
    BridgeValue Invoke(std::string_view method, std::vector<BridgeValue>& args) override {
        if (method == "setFlags" || method == "addFlags") {
            Expect(ClassName(), method, args, {kInt});
            // setFlags replaces and addFlags merges: with flags 0x1, adding 0x4 gives 0x5, while
            // setting 0x4 gives 0x4.
            flags = method == "setFlags" ? IntArg(args[0]) : (flags | IntArg(args[0]));
            // Setters return the same object, so calls can be chained. This needs the intent to be
            // owned by a shared_ptr, which is why intents are made with make_shared.
            return shared_from_this();
        }
        if (method == "setAction") {
            Expect(ClassName(), method, args, {kStringOrNull});
            action = StringArg(args[0]);
            return shared_from_this();
        }
        if (method == "setData") {
            Expect(ClassName(), method, args, {ObjOrNull(kUriClass)});
            data = ObjectArg<UriObject>(ClassName(), method, args[0]);
            return shared_from_this();
        }
        if (method == "setPackage") {
            Expect(ClassName(), method, args, {kStringOrNull});
            package = StringArg(args[0]);
            return shared_from_this();
        }
        if (method == "addCategory") {
            Expect(ClassName(), method, args, {kString});
            // The signature excludes null, so the optional holds a value. A category added twice
            // is kept twice.
            categories.push_back(*StringArg(args[0]));
            return shared_from_this();
        }
        if (method == "getAction") {
            Expect(ClassName(), method, args, {});
            return NullableString(action);
        }
        if (method == "getPackage") {
            Expect(ClassName(), method, args, {});
            return NullableString(package);
        }
        if (method == "getFlags") {
            Expect(ClassName(), method, args, {});
            return BridgeValue(flags);
        }
        if (method == "getData") {
            Expect(ClassName(), method, args, {});
            return data ? BridgeValue(BridgeObjectPtr(data)) : BridgeValue();
        }
        return BridgeObject::Invoke(method, args);
    }
};

// An intent put aside for later. `intent` must not be null: ToString and LaunchesOwnPackage read
// it unchecked, and CallStatic passes a fresh copy.
class PendingIntentObject : public BridgeObject {
public:
    PendingIntentObject(std::shared_ptr<IntentObject> intent, int32_t requestCode, int32_t flags)
        : BridgeObject(kPendingIntentClass), intent(std::move(intent)), requestCode(requestCode), flags(flags) {}
    std::string ToString() const override {
        return "PendingIntent{" + std::to_string(requestCode) + ": " + intent->ToString() + "}";
    }

    std::shared_ptr<IntentObject> intent;
    int32_t requestCode;
    int32_t flags;
};

// Decides whether an alarm means a relaunch of this program. An intent without a package counts as
// foreign, and the name is compared with the bridge's package name at the time of the call.
bool LaunchesOwnPackage(const PendingIntentObject& pending) {
    return pending.intent->package && *pending.intent->package == OsBridge::Instance().packageName;
}

// Turns alarms into the bridge's single relaunch time. No timer runs here: the time is only used
// when the process is killed through the default killer.
class AlarmManagerObject : public BridgeObject {
public:
    AlarmManagerObject() : BridgeObject(kAlarmManagerClass) {}

protected:
    BridgeValue Invoke(std::string_view method, std::vector<BridgeValue>& args) override {
        if (method == "set" || method == "setExact") {
            Expect(ClassName(), method, args, {kInt, kLong, Obj(kPendingIntentClass)});
            const int32_t type = IntArg(args[0]);
            int64_t wallMillis = LongArg(args[1]);
            if (type == kAlarmElapsed || type == kAlarmElapsedWakeup) {
                // Elapsed types count from boot, so the remaining wait is added to the wall clock.
                // With 50000 ms elapsed, a trigger at 53000 and a wall clock of 1000000, the
                // result is 1003000. A trigger in the past gives a wall time in the past.
                wallMillis = WallMillis() + (wallMillis - ElapsedRealtimeMillis());
            } else if (type != kAlarmRtc && type != kAlarmRtcWakeup) {
                Raise("java.lang.IllegalArgumentException: " + Qualified(ClassName(), method) +
                      ": unknown alarm type " + std::to_string(type));
            }
            auto pending = ObjectArg<PendingIntentObject>(ClassName(), method, args[2]);
            // Alarms for other packages are accepted but have no effect. There is one slot, so a
            // later alarm for the own package replaces the earlier time.
            if (LaunchesOwnPackage(*pending)) BridgeInternals::SetRelaunch(wallMillis);
            return {};
        }
        if (method == "cancel") {
            Expect(ClassName(), method, args, {Obj(kPendingIntentClass)});
            auto pending = ObjectArg<PendingIntentObject>(ClassName(), method, args[0]);
            // Clears the slot under the same condition that filled it; cancelling when nothing is
            // scheduled changes nothing.
            if (LaunchesOwnPackage(*pending)) BridgeInternals::SetRelaunch(std::nullopt);
            return {};
        }
        return BridgeObject::Invoke(method, args);
    }
};

// Answers a field read instead of a method call, so it overrides Field and leaves Invoke to the
// base class.
class PackageInfoObject : public BridgeObject {
public:
    explicit PackageInfoObject(std::string packageName)
        : BridgeObject(kPackageInfoClass), _packageName(std::move(packageName)) {}
    std::string ToString() const override { return "PackageInfo{" + _packageName + "}"; }

protected:
    BridgeValue Field(std::string_view field) override {
        if (field == "packageName") return _packageName;
        return BridgeObject::Field(field);
    }

private:
    std::string _packageName;
};

// A fixed list: the items are set at construction and only size and get are offered.
class ListObject : public BridgeObject {
public:
    explicit ListObject(std::vector<BridgeObjectPtr> items) : BridgeObject(kListClass), _items(std::move(items)) {}

protected:
    BridgeValue Invoke(std::string_view method, std::vector<BridgeValue>& args) override {
        if (method == "size") {
            Expect(ClassName(), method, args, {});
            return BridgeValue(static_cast<int32_t>(_items.size()));
        }
        if (method == "get") {
            Expect(ClassName(), method, args, {kInt});
            const int32_t index = IntArg(args[0]);
            // The negative test comes first, because the cast to an unsigned type would turn -1
            // into a huge index.
            if (index < 0 || static_cast<size_t>(index) >= _items.size()) {
                Raise("java.lang.IndexOutOfBoundsException: Index " + std::to_string(index) +
                      " out of bounds for length " + std::to_string(_items.size()));
            }
            return _items[static_cast<size_t>(index)];
        }
        return BridgeObject::Invoke(method, args);
    }

private:
    std::vector<BridgeObjectPtr> _items;
};

// Sets the package, which is what later lets LaunchesOwnPackage recognise an alarm built from this
// intent as a relaunch.
std::shared_ptr<IntentObject> LaunchIntent(const std::string& package) {
    auto intent = std::make_shared<IntentObject>();
    intent->action = kActionMain;
    intent->categories.push_back(kCategoryLauncher);
    intent->package = package;
    return intent;
}

class PackageManagerObject : public BridgeObject {
public:
    PackageManagerObject() : BridgeObject(kPackageManagerClass) {}

protected:
    BridgeValue Invoke(std::string_view method, std::vector<BridgeValue>& args) override {
        const OsBridge& bridge = OsBridge::Instance();
        if (method == "getLaunchIntentForPackage") {
            Expect(ClassName(), method, args, {kString});
            const std::string package = *StringArg(args[0]);
            // Null, not an exception, tells the caller that the package cannot be launched.
            if (!bridge.IsLaunchable(package)) return {};
            return BridgeObjectPtr(LaunchIntent(package));
        }
        if (method == "getInstalledPackages") {
            Expect(ClassName(), method, args, {kInt});
            // The own package comes first and is skipped in the loop, so listing it in the
            // settings as well does not show it twice. The int argument is checked but does not
            // change the answer.
            std::vector<BridgeObjectPtr> infos{std::make_shared<PackageInfoObject>(bridge.packageName)};
            for (const auto& package : bridge.installedPackages) {
                if (package != bridge.packageName) infos.push_back(std::make_shared<PackageInfoObject>(package));
            }
            return BridgeObjectPtr(std::make_shared<ListObject>(std::move(infos)));
        }
        return BridgeObject::Invoke(method, args);
    }
};

// The object from which callers reach the managers. OsBridge keeps one and makes a new one on
// Reset, which drops the cached managers with it.
class ActivityObject : public BridgeObject {
public:
    ActivityObject() : BridgeObject(kActivityClass) {}

protected:
    BridgeValue Invoke(std::string_view method, std::vector<BridgeValue>& args) override {
        OsBridge& bridge = OsBridge::Instance();
        if (method == "getPackageManager") {
            Expect(ClassName(), method, args, {});
            // Made on first request and kept, so repeated calls return the same object.
            if (!_packageManager) _packageManager = std::make_shared<PackageManagerObject>();
            return _packageManager;
        }
        if (method == "getSystemService") {
            Expect(ClassName(), method, args, {kString});
            // This must stay the same text that GetStatic returns for ALARM_SERVICE, or callers
            // using the constant would get null.
            if (*StringArg(args[0]) != "alarm") return {};  // the platform answers null for services it lacks
            if (!_alarmManager) _alarmManager = std::make_shared<AlarmManagerObject>();
            return _alarmManager;
        }
        if (method == "startActivity") {
            Expect(ClassName(), method, args, {Obj(kIntentClass)});
            auto intent = ObjectArg<IntentObject>(ClassName(), method, args[0]);
            // A named package must be installed, whatever the action; without a package, having
            // any action is enough. Nothing is started in either case, so success shows only in
            // the recorded calls.
            const bool resolvable = intent->package ? bridge.IsInstalled(*intent->package) : intent->action.has_value();
            if (!resolvable) {
                Raise("android.content.ActivityNotFoundException: No Activity found to handle " + intent->ToString());
            }
            return {};
        }
        if (method == "finish") {
            Expect(ClassName(), method, args, {});
            // Only sets a flag; the process goes on running.
            BridgeInternals::SetFinished();
            return {};
        }
        if (method == "getPackageName") {
            Expect(ClassName(), method, args, {});
            return BridgeValue(bridge.packageName);
        }
        return BridgeObject::Invoke(method, args);
    }

private:
    BridgeObjectPtr _packageManager;
    BridgeObjectPtr _alarmManager;
};

// ---- relaunch -------------------------------------------------------------------------------------------

std::vector<std::string> ProcCommandLine() {
    // The kernel ends each argument with a zero byte, so splitting there keeps spaces and empty
    // arguments. If the file cannot be opened the result is empty, and StartRelauncher then skips
    // the relaunch.
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> args;
    std::string arg;
    while (std::getline(in, arg, '\0')) args.push_back(arg);
    return args;
}

// Everything the child needs is prepared before fork: between fork and exec only async-signal-safe calls.
void StartRelauncher(int64_t wallMillis, std::vector<std::string> args) {
    if (args.empty()) {
        Log::Error("relaunch skipped: the command line is unknown");
        return;
    }
    // The pointers refer to the strings in `args`, so that vector must not change from here until
    // execv. The null pointer at the end is how execv finds the end of the list.
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // A negative time is raised to 0, which keeps the nanoseconds below from becoming negative. A
    // time in the past makes the child start at once.
    wallMillis = std::max<int64_t>(wallMillis, 0);
    // 12345 ms becomes 12 s and 345000000 ns.
    const timespec at{static_cast<time_t>(wallMillis / 1000), static_cast<long>(wallMillis % 1000) * 1000000};
    // Read before the fork because the child should not call sysconf. The clamp also covers a
    // result of -1, which becomes 256, and keeps the closing loop short when the limit is huge.
    const long maxFd = std::clamp<long>(sysconf(_SC_OPEN_MAX), 256, 65536);
    sigset_t noSignals;
    sigemptyset(&noSignals);

    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        Log::Error("relaunch skipped: fork failed");
        return;
    }
    // The parent returns at once; everything below runs only in the child.
    if (child != 0) return;

    // The child: a session of its own so the end of the parent's terminal or process group does not take
    // it along, and none of the parent's descriptors, which would keep pipes and locks alive.
    setsid();
    // Close-on-exec would act only at execv, after the wait, so the descriptors are closed now.
    // Where close_range fails, the loop closes them one by one up to the limit read earlier.
    if (close_range(3, ~0U, 0) != 0) {
        for (long fd = 3; fd < maxFd; ++fd) close(static_cast<int>(fd));
    }
    // The signal mask survives both fork and exec, so signals blocked in the calling thread would
    // otherwise stay blocked in the relaunched program.
    sigprocmask(SIG_SETMASK, &noSignals, nullptr);
    // Returns the error instead of setting errno. The deadline is absolute, so sleeping again
    // after a signal does not lengthen the wait.
    while (clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
    // Starts the same executable, whatever the first argument says. execv returns only on failure.
    execv("/proc/self/exe", argv.data());
    // _exit skips the exit handlers and stream buffers copied from the parent; 127 is the usual
    // status for a program that could not be run.
    _exit(127);
}

}  // namespace

void BridgeInternals::DefaultProcessKiller(int32_t pid) {
    if (pid != getpid()) {
        // A desktop simulation never kills a process that is not its own.
        Log::Warning("killProcess(" + std::to_string(pid) + ") ignored: not this process");
        return;
    }
    OsBridge& bridge = Bridge();
    // The child has to be forked before this process ends. The command line given to
    // SetCommandLine is preferred, with /proc as the fallback when none was set.
    if (auto when = bridge.ScheduledRelaunchMillis()) {
        StartRelauncher(*when, CommandLine().empty() ? ProcCommandLine() : CommandLine());
    }
    // _exit runs no destructors or exit handlers, much like a real kill, so buffered output must
    // be flushed by hand first.
    std::fflush(nullptr);
    _exit(0);
}

// ---- BridgeObject ---------------------------------------------------------------------------------------

std::string BridgeValueText(const BridgeValue& value) {
    // Gives the text under which arguments are recorded. Null and the string "null" read the same
    // here, as do an int and a long of equal value.
    struct Visitor {
        std::string operator()(std::monostate) const { return "null"; }
        std::string operator()(bool v) const { return v ? "true" : "false"; }
        std::string operator()(int32_t v) const { return std::to_string(v); }
        std::string operator()(int64_t v) const { return std::to_string(v); }
        std::string operator()(double v) const {
            char text[32];
            // to_chars writes the shortest text that reads back as the same number and ignores the
            // locale: 0.1 gives "0.1". 32 characters hold any double in that form.
            auto result = std::to_chars(text, text + sizeof text, v);
            return std::string(text, result.ptr);
        }
        std::string operator()(const std::string& v) const { return v; }
        std::string operator()(const BridgeObjectPtr& v) const { return v ? v->ToString() : "null"; }
    };
    return std::visit(Visitor{}, value);
}

// The way in for method calls on objects. Recording comes first, so calls that fail on purpose or
// have wrong arguments are still in the record.
BridgeValue BridgeObject::Call(std::string_view method, std::vector<BridgeValue> args) {
    OsBridge& bridge = OsBridge::Instance();
    bridge.Record(_className, method, args);
    bridge.ThrowIfFailing(_className, method);
    return Invoke(method, args);
}

// Field reads are neither recorded nor subject to the failing methods.
BridgeValue BridgeObject::Get(std::string_view field) {
    return Field(field);
}

std::string BridgeObject::ToString() const {
    return _className;
}

// The end of the chain: the overrides in this file pass on names they do not know, so toString
// works on these objects and anything else raises here.
BridgeValue BridgeObject::Invoke(std::string_view method, std::vector<BridgeValue>& args) {
    if (method == "toString") {
        Expect(_className, method, args, {});
        return BridgeValue(ToString());
    }
    Raise("java.lang.NoSuchMethodError: " + Qualified(_className, method));
}

// Reached for each field a class does not answer itself; the base class has none.
BridgeValue BridgeObject::Field(std::string_view field) {
    Raise("java.lang.NoSuchFieldError: " + Qualified(_className, field));
}

// ---- OsBridge -------------------------------------------------------------------------------------------

OsBridge& OsBridge::Instance() {
    // Built on first use, so the order in which other static objects are set up does not matter.
    static OsBridge bridge;
    return bridge;
}

// Runs while Instance() is still building its static object, so nothing reached from Reset may
// call Instance(); entering it again at that point is undefined.
OsBridge::OsBridge() {
    Reset();
}

// Returns settings, relaunch time, process killer and recorded calls to their starting state. The
// command line is left alone, since it belongs to the process and not to a simulated session.
void OsBridge::Reset() {
    packageName = kDefaultPackageName;
    installedPackages.clear();
    launchablePackages.clear();
    failingMethods.clear();
    _processKiller = &BridgeInternals::DefaultProcessKiller;
    _scheduledRelaunchMillis.reset();
    _activityFinished = false;
    // A new activity also means new managers. Objects a caller still holds stay alive, but
    // CurrentActivity no longer returns the old one.
    _activity = std::make_shared<ActivityObject>();
    _calls.clear();
}

namespace {
// One item that is not a string rejects the whole array. The length is passed along so that a zero
// byte inside a string does not cut it short.
std::vector<std::string> StringArray(const rapidjson::Value& value, const std::filesystem::path& file,
                                     const std::string& member) {
    if (!value.IsArray()) ThrowPlatformJsonError(file, member, "must be an array of strings");
    std::vector<std::string> items;
    for (const auto& item : value.GetArray()) {
        if (!item.IsString()) ThrowPlatformJsonError(file, member, "must be an array of strings");
        items.emplace_back(item.GetString(), item.GetStringLength());
    }
    return items;
}
}  // namespace

void OsBridge::Configure(const std::filesystem::path& platformJson) {
    // Parsed whole before anything changes, so a bad file leaves the settings as they were.
    std::string package = kDefaultPackageName;
    std::vector<std::string> installed, launchable, failing;
    // Without a document, without an "os" section or without a member, the defaults above are what
    // gets stored, so a second call does not keep values from the first.
    if (auto document = LoadPlatformJson(platformJson)) {
        if (const rapidjson::Value* os = PlatformSection(*document, platformJson, "os")) {
            WarnUnknownMembers(*os, platformJson, "os",
                               {"packageName", "installedPackages", "launchablePackages", "failingMethods"});
            if (auto it = os->FindMember("packageName"); it != os->MemberEnd()) {
                if (!it->value.IsString() || it->value.GetStringLength() == 0) {
                    ThrowPlatformJsonError(platformJson, "os.packageName", "must be a non-empty string");
                }
                package.assign(it->value.GetString(), it->value.GetStringLength());
            }
            if (auto it = os->FindMember("installedPackages"); it != os->MemberEnd()) {
                installed = StringArray(it->value, platformJson, "os.installedPackages");
            }
            if (auto it = os->FindMember("launchablePackages"); it != os->MemberEnd()) {
                launchable = StringArray(it->value, platformJson, "os.launchablePackages");
            }
            if (auto it = os->FindMember("failingMethods"); it != os->MemberEnd()) {
                failing = StringArray(it->value, platformJson, "os.failingMethods");
            }
        }
    }
    packageName = std::move(package);
    installedPackages = std::move(installed);
    launchablePackages = std::move(launchable);
    // The set drops repeated names. Recorded calls, the activity, the killer and the relaunch time
    // are not touched by this function.
    failingMethods = std::set<std::string>(failing.begin(), failing.end());
}

BridgeObjectPtr OsBridge::CurrentActivity() {
    return _activity;
}

// Only intents can be constructed this way; other objects come from static calls or from the
// activity. Constructors go by the name "<init>", both in the record and in the failing methods.
BridgeObjectPtr OsBridge::New(std::string_view className, std::vector<BridgeValue> args) {
    Record(className, "<init>", args);
    ThrowIfFailing(className, "<init>");
    if (className != kIntentClass) {
        Raise("java.lang.NoSuchMethodError: no simulated constructor for " + std::string(className));
    }
    auto intent = std::make_shared<IntentObject>();
    // The number is the position in the list: 0 for no arguments, 1 for an action, 2 for an action
    // and a Uri. Case 2 falls through because it also has the action.
    switch (ExpectOverload(className, "<init>", args, {{}, {kString}, {kString, ObjOrNull(kUriClass)}})) {
        case 2:
            intent->data = ObjectArg<UriObject>(className, "<init>", args[1]);
            [[fallthrough]];
        case 1:
            intent->action = StringArg(args[0]);
            break;
        default:
            break;
    }
    return intent;
}

// Follows the same order as BridgeObject::Call: record, simulated failure, argument check, then
// the work.
BridgeValue OsBridge::CallStatic(std::string_view className, std::string_view method, std::vector<BridgeValue> args) {
    Record(className, method, args);
    ThrowIfFailing(className, method);
    if (className == kUriClass && method == "parse") {
        Expect(className, method, args, {kString});
        return BridgeObjectPtr(std::make_shared<UriObject>(*StringArg(args[0])));
    }
    if (className == kPendingIntentClass && method == "getActivity") {
        Expect(className, method, args, {Obj(kActivityClass), kInt, Obj(kIntentClass), kInt});
        auto intent = ObjectArg<IntentObject>(className, method, args[2]);
        // The intent is copied here, so setters called on the original afterwards do not change
        // what an alarm will see. The activity argument is checked but otherwise not used.
        return BridgeObjectPtr(std::make_shared<PendingIntentObject>(intent->Copy(), IntArg(args[1]), IntArg(args[3])));
    }
    if (className == kSystemClass && method == "currentTimeMillis") {
        Expect(className, method, args, {});
        return BridgeValue(WallMillis());
    }
    if (className == kSystemClockClass && method == "elapsedRealtime") {
        Expect(className, method, args, {});
        return BridgeValue(ElapsedRealtimeMillis());
    }
    if (className == kProcessClass && method == "myPid") {
        Expect(className, method, args, {});
        return BridgeValue(static_cast<int32_t>(getpid()));
    }
    if (className == kProcessClass && method == "killProcess") {
        Expect(className, method, args, {kInt});
        // With the default killer and the own process id this call does not return.
        BridgeInternals::Kill(IntArg(args[0]));
        return {};
    }
    // Separates two errors: a class listed here exists but lacks the static method, while an
    // unlisted one raises ClassNotFoundException. A class newly handled above belongs in this set
    // as well.
    static const std::set<std::string_view> known{kUriClass,          kPendingIntentClass, kSystemClass,
                                                  kSystemClockClass,  kProcessClass,       kIntentClass,
                                                  kAlarmManagerClass, kContextClass};
    if (known.count(className) == 0) Raise("java.lang.ClassNotFoundException: " + std::string(className));
    Raise("java.lang.NoSuchMethodError: " + Qualified(className, method));
}

// Looks a constant up in a fixed table. As with object fields, the read is not recorded and cannot
// be made to fail.
BridgeValue OsBridge::GetStatic(std::string_view className, std::string_view field) {
    struct Constant {
        std::string_view cls, name;
        BridgeValue value;
    };
    static const Constant constants[] = {
        {kIntentClass, "ACTION_VIEW", std::string(kActionView)},
        {kIntentClass, "ACTION_MAIN", std::string(kActionMain)},
        {kIntentClass, "CATEGORY_LAUNCHER", std::string(kCategoryLauncher)},
        {kIntentClass, "FLAG_ACTIVITY_NEW_TASK", int32_t{0x10000000}},
        {kIntentClass, "FLAG_ACTIVITY_SINGLE_TOP", int32_t{0x20000000}},
        {kIntentClass, "FLAG_ACTIVITY_CLEAR_TOP", int32_t{0x04000000}},
        {kIntentClass, "FLAG_ACTIVITY_CLEAR_TASK", int32_t{0x00008000}},
        {kPendingIntentClass, "FLAG_ONE_SHOT", int32_t{0x40000000}},
        {kPendingIntentClass, "FLAG_NO_CREATE", int32_t{0x20000000}},
        {kPendingIntentClass, "FLAG_CANCEL_CURRENT", int32_t{0x10000000}},
        {kPendingIntentClass, "FLAG_UPDATE_CURRENT", int32_t{0x08000000}},
        {kPendingIntentClass, "FLAG_IMMUTABLE", int32_t{0x04000000}},
        {kAlarmManagerClass, "RTC_WAKEUP", kAlarmRtcWakeup},
        {kAlarmManagerClass, "RTC", kAlarmRtc},
        {kAlarmManagerClass, "ELAPSED_REALTIME_WAKEUP", kAlarmElapsedWakeup},
        {kAlarmManagerClass, "ELAPSED_REALTIME", kAlarmElapsed},
        {kContextClass, "ALARM_SERVICE", std::string("alarm")},
    };
    for (const auto& constant : constants) {
        // Class and name are both needed, since different classes use the same numbers: 0x10000000
        // is FLAG_ACTIVITY_NEW_TASK on an intent and FLAG_CANCEL_CURRENT on a pending intent.
        if (constant.cls == className && constant.name == field) return constant.value;
    }
    Raise("java.lang.NoSuchFieldError: " + Qualified(className, field));
}

// An empty function restores the default, so Kill has something to call. A replacement lets a test
// see the request without losing its process.
void OsBridge::SetProcessKiller(std::function<void(int32_t pid)> killer) {
    _processKiller = killer ? std::move(killer) : &BridgeInternals::DefaultProcessKiller;
}

// Copies the strings, program name included, because the relaunch passes the whole list to execv.
void OsBridge::SetCommandLine(int argc, char** argv) {
    _commandLine.assign(argv, argv + argc);
}

// The own package counts as installed without being listed.
bool OsBridge::IsInstalled(std::string_view package) const {
    return package == packageName ||
           std::find(installedPackages.begin(), installedPackages.end(), package) != installedPackages.end();
}

bool OsBridge::IsLaunchable(std::string_view package) const {
    // An empty list means that whatever is installed can be launched. Once the list has an entry
    // it alone decides, so the own package must then be listed too.
    if (launchablePackages.empty()) return IsInstalled(package);
    return std::find(launchablePackages.begin(), launchablePackages.end(), package) != launchablePackages.end();
}

// Arguments are turned into text at once, so changing an intent later does not alter what was
// recorded. The list grows until Reset clears it.
void OsBridge::Record(std::string_view target, std::string_view method, const std::vector<BridgeValue>& args) {
    BridgeCall call{std::string(target), std::string(method), {}};
    call.args.reserve(args.size());
    std::transform(args.begin(), args.end(), std::back_inserter(call.args), BridgeValueText);
    _calls.push_back(std::move(call));
}

// Matches the bare method name on whatever class it is called: "set" in the list fails each method
// of that name, and "<init>" fails construction through New.
void OsBridge::ThrowIfFailing(std::string_view target, std::string_view method) const {
    if (failingMethods.count(std::string(method)) != 0) {
        Raise("java.lang.RuntimeException: simulated failure of " + Qualified(target, method));
    }
}

}  // namespace engine::platform
