#include "engine/platform/os_bridge.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

namespace engine::platform {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Gives null when the value holds something other than an object, so a test can check the result
// instead of catching a variant error.
BridgeObjectPtr Object(const BridgeValue& value) {
    auto object = std::get_if<BridgeObjectPtr>(&value);
    return object != nullptr ? *object : nullptr;
}

class OsBridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        _bridge.Reset();
        // Without this a killProcess call for our own id would end the test program.
        _bridge.SetProcessKiller([this](int32_t pid) { _killed.push_back(pid); });
        _dir = fs::temp_directory_path() / ("os_bridge_test_" + std::to_string(getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(_dir);
        fs::create_directories(_dir);
    }
    // Tests set public members such as installedPackages directly, and the reset keeps those from
    // reaching the next test.
    void TearDown() override {
        _bridge.Reset();
        fs::remove_all(_dir);
    }

    // Goes through the activity each time, so every use adds a getPackageManager entry to the call
    // log.
    BridgeObjectPtr PackageManager() { return Object(_bridge.CurrentActivity()->Call("getPackageManager")); }

    // Walks the returned list with size and get, as a script has to, since the list is a bridge
    // object and not a C++ container.
    std::vector<std::string> InstalledNames() {
        auto list = Object(PackageManager()->Call("getInstalledPackages", {int32_t{0}}));
        std::vector<std::string> names;
        const int32_t size = std::get<int32_t>(list->Call("size"));
        for (int32_t i = 0; i < size; ++i) {
            names.push_back(std::get<std::string>(Object(list->Call("get", {i}))->Get("packageName")));
        }
        return names;
    }

    fs::path WriteJson(const std::string& text) {
        const fs::path file = _dir / "platform.json";
        std::ofstream(file) << text;
        return file;
    }

    OsBridge& _bridge = OsBridge::Instance();
    std::vector<int32_t> _killed;
    fs::path _dir;
};

TEST_F(OsBridgeTest, RelaunchSequenceSchedulesTheAlarmAndIsRecordedInOrder) {
    auto activity = _bridge.CurrentActivity();
    // The intent is the bridge's own launch intent for the host package; its action and category
    // show up in the text expected below.
    auto intent = Object(PackageManager()->Call("getLaunchIntentForPackage", {_bridge.packageName}));
    ASSERT_TRUE(intent);
    EXPECT_EQ(Object(intent->Call("setFlags", {int32_t{0x20000000}})), intent);  // setters chain like the platform's
    auto pending = _bridge.CallStatic("android.app.PendingIntent", "getActivity",
                                      {activity, int32_t{0}, intent, int32_t{0x08000000}});
    auto alarm = Object(activity->Call("getSystemService", {std::string("alarm")}));
    // Time is asked of the bridge and not of the C++ clock, so the call appears in the log and the
    // alarm time can be compared exactly.
    const auto now = std::get<int64_t>(_bridge.CallStatic("java.lang.System", "currentTimeMillis"));
    EXPECT_FALSE(_bridge.ScheduledRelaunchMillis());
    alarm->Call("set", {int32_t{1}, now + 1000, pending});
    activity->Call("finish");
    // The inner call has to finish before the outer one can start, so myPid is logged before
    // killProcess.
    _bridge.CallStatic("android.os.Process", "killProcess", {_bridge.CallStatic("android.os.Process", "myPid")});

    // The relaunch time is the one given to the alarm, and the recording killer lets the test live
    // on to read it.
    EXPECT_EQ(_bridge.ScheduledRelaunchMillis(), now + 1000);
    EXPECT_TRUE(_bridge.ActivityFinished());
    EXPECT_THAT(_killed, ::testing::ElementsAre(getpid()));

    // Objects are logged in their text form. Flags appear there in hexadecimal, while plain
    // integer arguments are logged in decimal: 0x20000000 becomes 536870912 and 0x08000000 becomes
    // 134217728.
    const std::string launch =
        "Intent { act=android.intent.action.MAIN cat=[android.intent.category.LAUNCHER] flg=0x20000000 "
        "pkg=com.example.gamehost }";
    // The whole log is compared, so an extra, missing or reordered call fails as well. Each row is
    // class, method, then the arguments.
    const std::vector<std::vector<std::string>> expected = {
        {"android.app.Activity", "getPackageManager"},
        {"android.content.pm.PackageManager", "getLaunchIntentForPackage", "com.example.gamehost"},
        {"android.content.Intent", "setFlags", "536870912"},
        {"android.app.PendingIntent", "getActivity", "android.app.Activity", "0", launch, "134217728"},
        {"android.app.Activity", "getSystemService", "alarm"},
        {"java.lang.System", "currentTimeMillis"},
        {"android.app.AlarmManager", "set", "1", std::to_string(now + 1000), "PendingIntent{0: " + launch + "}"},
        {"android.app.Activity", "finish"},
        {"android.os.Process", "myPid"},
        {"android.os.Process", "killProcess", std::to_string(getpid())},
    };
    std::vector<std::vector<std::string>> recorded;
    for (const auto& call : _bridge.Calls()) {
        // Flattens a logged call into one list, so that a mismatch prints as readable rows.
        std::vector<std::string> row{call.target, call.method};
        row.insert(row.end(), call.args.begin(), call.args.end());
        recorded.push_back(row);
    }
    EXPECT_EQ(recorded, expected);

    _bridge.ClearCalls();
    EXPECT_TRUE(_bridge.Calls().empty());
    // Cancelling with the same pending intent takes the relaunch back.
    alarm->Call("cancel", {pending});
    EXPECT_FALSE(_bridge.ScheduledRelaunchMillis());
}

TEST_F(OsBridgeTest, OnlyAnAlarmForOurOwnPackageSchedulesARelaunch) {
    // The other package must be installed, or there would be no launch intent to build the alarm
    // from.
    _bridge.installedPackages = {"com.other.app"};
    auto activity = _bridge.CurrentActivity();
    auto other = Object(PackageManager()->Call("getLaunchIntentForPackage", {std::string("com.other.app")}));
    auto pending =
        _bridge.CallStatic("android.app.PendingIntent", "getActivity", {activity, int32_t{0}, other, int32_t{0}});
    // The pending intent holds a copy: retargeting the intent afterwards does not change the alarm.
    other->Call("setPackage", {_bridge.packageName});
    Object(activity->Call("getSystemService", {std::string("alarm")}))->Call("set", {int32_t{0}, int64_t{5}, pending});
    EXPECT_FALSE(_bridge.ScheduledRelaunchMillis());
}

TEST_F(OsBridgeTest, InstalledAndLaunchablePackages) {
    _bridge.installedPackages = {"com.store", "com.chat"};
    // Our own package comes first without being listed in installedPackages.
    EXPECT_THAT(InstalledNames(), ::testing::ElementsAre("com.example.gamehost", "com.store", "com.chat"));

    auto launch = [&](const char* package) {
        return Object(PackageManager()->Call("getLaunchIntentForPackage", {std::string(package)}));
    };
    EXPECT_TRUE(launch("com.store"));
    EXPECT_TRUE(launch("com.example.gamehost"));
    EXPECT_FALSE(launch("com.missing"));
    // Package names are matched with regard to case.
    EXPECT_FALSE(launch("com.Store"));

    // While this list was empty, the installed packages and our own could be launched. Once it has
    // entries it alone decides, and even our own package is refused unless listed.
    _bridge.launchablePackages = {"com.chat"};
    EXPECT_FALSE(launch("com.store"));
    EXPECT_FALSE(launch("com.example.gamehost"));
    EXPECT_TRUE(launch("com.chat"));

    auto list = Object(PackageManager()->Call("getInstalledPackages", {int32_t{0}}));
    // Three packages are installed, so the valid indexes are 0 to 2. An index out of range raises
    // instead of giving an empty value.
    EXPECT_THROW(list->Call("get", {int32_t{3}}), BridgeError);
    EXPECT_THROW(list->Call("get", {int32_t{-1}}), BridgeError);
}

TEST_F(OsBridgeTest, ViewIntentToAStoreStartsOnlyWhenTheStoreIsInstalled) {
    auto intent = _bridge.New("android.content.Intent");
    intent->Call("setAction", {_bridge.GetStatic("android.content.Intent", "ACTION_VIEW")});
    // setData takes the object that Uri.parse returns; a plain string is refused, as the test of
    // bad calls shows.
    intent->Call("setData", {_bridge.CallStatic("android.net.Uri", "parse", {std::string("market://details?id=g")})});
    intent->Call("setPackage", {std::string("com.store")});
    // Parts that were not set, here the category and the flags, are left out of the text.
    EXPECT_EQ(intent->ToString(), "Intent { act=android.intent.action.VIEW dat=market://details?id=g pkg=com.store }");

    auto activity = _bridge.CurrentActivity();
    try {
        activity->Call("startActivity", {intent});
        ADD_FAILURE() << "started an activity of a package that is not installed";
    } catch (const BridgeError& e) {
        // The message carries the name of the Android exception, so callers can tell this cause
        // from others.
        EXPECT_THAT(e.what(), HasSubstr("ActivityNotFoundException"));
    }
    _bridge.installedPackages = {"com.store"};
    // The intent is the same one as before; just the set of installed packages has changed.
    EXPECT_NO_THROW(activity->Call("startActivity", {intent}));
    EXPECT_EQ(_bridge.Calls().back().args, std::vector<std::string>{intent->ToString()});

    // An intent that names neither a package nor an action resolves to nothing.
    EXPECT_THROW(activity->Call("startActivity", {_bridge.New("android.content.Intent")}), BridgeError);
}

// Callers name classes and methods by string, so a mistake shows up only when the call runs. The
// message must therefore say which class and member was meant.
TEST_F(OsBridgeTest, BadCallsRaiseBridgeErrorsNamingClassAndMember) {
    auto activity = _bridge.CurrentActivity();
    auto intent = _bridge.New("android.content.Intent");
    auto alarm = Object(activity->Call("getSystemService", {std::string("alarm")}));
    struct Case {
        std::function<void()> call;
        std::string expected;
    };
    // The calls are stored as functions and run later in the loop. They cover wrong types, missing
    // or surplus arguments, an integer too big for 32 bits, null where an object is needed, and
    // unknown classes, methods and fields.
    const Case cases[] = {
        {[&] { intent->Call("setFlags", {std::string("x")}); }, "android.content.Intent.setFlags"},
        {[&] { intent->Call("setFlags"); }, "android.content.Intent.setFlags"},
        {[&] { intent->Call("setFlags", {int64_t{1} << 40}); }, "android.content.Intent.setFlags"},
        {[&] { intent->Call("setData", {std::string("http://x")}); }, "android.content.Intent.setData"},
        {[&] { intent->Call("fly"); }, "android.content.Intent.fly"},
        {[&] { intent->Get("mAction"); }, "android.content.Intent.mAction"},
        {[&] { activity->Call("startActivity", {std::string("intent")}); }, "android.app.Activity.startActivity"},
        {[&] {
             // The time is a string and the last argument is an intent that was never wrapped in a
             // PendingIntent.
             alarm->Call("set", {int32_t{1}, std::string("soon"), intent});
         },
         "android.app.AlarmManager.set"},
        {[&] {
             // Here the time is a valid integer, but the first argument is 9 and the pending
             // intent is an empty value.
             alarm->Call("set", {int32_t{9}, int64_t{0}, BridgeValue()});
         },
         "android.app.AlarmManager.set"},
        {[&] { _bridge.CallStatic("android.net.Uri", "parse", {int32_t{1}}); }, "android.net.Uri.parse"},
        {[&] {
             // One argument short: the final flags are missing.
             _bridge.CallStatic("android.app.PendingIntent", "getActivity", {activity, int32_t{0}, intent});
         },
         "android.app.PendingIntent.getActivity"},
        {[&] { _bridge.CallStatic("android.os.Process", "killProcess", {2.5}); }, "android.os.Process.killProcess"},
        {[&] { _bridge.CallStatic("android.os.Process", "sleep"); }, "android.os.Process.sleep"},
        {[&] { _bridge.CallStatic("com.example.Missing", "run"); }, "ClassNotFoundException: com.example.Missing"},
        {[&] { _bridge.New("android.content.Intent", {int32_t{1}}); }, "android.content.Intent.<init>"},
        {[&] { _bridge.GetStatic("android.content.Intent", "ACTION_FLY"); }, "android.content.Intent.ACTION_FLY"},
    };
    for (const auto& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << "no error for " << c.expected;
        } catch (const BridgeError& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.expected));
        }
    }
    // The killProcess call with 2.5 was refused before it reached the killer.
    EXPECT_TRUE(_killed.empty());
    // Scripts hold 64-bit integers: an int parameter takes one that fits.
    EXPECT_NO_THROW(intent->Call("setFlags", {int64_t{0x10000000}}));
}

TEST_F(OsBridgeTest, ConfigureReadsTheOsObjectAndFailingMethodsRaise) {
    // Methods listed in failingMethods raise when called, which lets a test play a failing
    // platform. The name "<init>" stands for construction.
    _bridge.Configure(WriteJson(R"({"os": {"packageName": "com.test.game", "installedPackages": ["com.store"],
                                           "failingMethods": ["getInstalledPackages", "<init>"]}})"));
    EXPECT_EQ(std::get<std::string>(_bridge.CurrentActivity()->Call("getPackageName")), "com.test.game");
    // An installed package counts as launchable, since the file gives no launchablePackages.
    EXPECT_TRUE(_bridge.IsLaunchable("com.store"));
    EXPECT_THROW(PackageManager()->Call("getInstalledPackages", {int32_t{0}}), BridgeError);
    EXPECT_THROW(_bridge.New("android.content.Intent"), BridgeError);
    EXPECT_EQ(_bridge.Calls().back().method, "<init>");  // a failed call is still on the log

    // A missing file puts the defaults back; it does not keep what the previous file set.
    _bridge.Configure(_dir / "absent.json");
    EXPECT_EQ(_bridge.packageName, OsBridge::kDefaultPackageName);
    EXPECT_TRUE(_bridge.failingMethods.empty());
    EXPECT_TRUE(_bridge.installedPackages.empty());
}

TEST_F(OsBridgeTest, ABadOsObjectThrowsNamingFileAndMemberAndChangesNothing) {
    // A value unlike the default, so that both a reset and a partly applied file would be noticed
    // at the end.
    _bridge.packageName = "com.kept";
    const std::pair<const char*, const char*> cases[] = {
        {R"({"os": []})", "\"os\""},
        {R"({"os": {"packageName": 5}})", "os.packageName"},
        {R"({"os": {"installedPackages": "com.store"}})", "os.installedPackages"},
        {R"({"os": {"launchablePackages": [1]}})", "os.launchablePackages"},
        {R"({"os": {"failingMethods": [null]}})", "os.failingMethods"},
        {R"({"os": )", "not valid JSON"},
    };
    // The same file is rewritten for each case, and the message must hold its path as well as the
    // member.
    for (const auto& [text, member] : cases) {
        const fs::path file = WriteJson(text);
        try {
            _bridge.Configure(file);
            ADD_FAILURE() << "accepted " << text;
        } catch (const std::runtime_error& e) {
            EXPECT_THAT(e.what(), HasSubstr(file.string()));
            EXPECT_THAT(e.what(), HasSubstr(member));
        }
    }
    EXPECT_EQ(_bridge.packageName, "com.kept");
}

// The default killer ends the process, so it runs in a forked child; the exit code tells what happened.
int ExitCodeOfChild(const std::function<void()>& body) {
    // Text still in the buffers would be copied by the fork and could be printed twice.
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        body();
        // 99 means that the body returned, so the killer did not end the child. _exit leaves
        // without running the exit handlers and static destructors copied from the parent.
        _exit(99);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // An end by signal gives -1, which differs from each exit code the test expects.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(OsBridgeTest, DefaultKillerEndsOnlyThisProcessWithStatusZero) {
    auto killWith = [](bool ownPid) {
        return [ownPid] {
            OsBridge& bridge = OsBridge::Instance();
            // The child inherits the fixture's recording killer; an empty function brings back the
            // default one.
            bridge.SetProcessKiller({});
            // Read inside the child, so getpid is the child's own id and getppid is that of the
            // test program, which must survive.
            const int32_t pid = ownPid ? static_cast<int32_t>(getpid()) : static_cast<int32_t>(getppid());
            bridge.CallStatic("android.os.Process", "killProcess", {pid});
        };
    };
    EXPECT_EQ(ExitCodeOfChild(killWith(true)), 0);
    EXPECT_EQ(ExitCodeOfChild(killWith(false)), 99);  // the call returned: the other process was left alone
}

// Splits each line at its first space: "args [a] [two words]" gives the key "args" and the value
// "[a] [two words]". A line without a space gives an empty value.
std::map<std::string, std::string> ReadMarker(const fs::path& file) {
    std::map<std::string, std::string> fields;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        auto space = line.find(' ');
        fields[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
    }
    return fields;
}

// The chain has three processes: this test, the probe it starts, and the copy that the probe's
// killer launches. The last is not a child of this test, so it is observed through the files it
// leaves behind.
TEST_F(OsBridgeTest, DefaultKillerRelaunchesTheExecutableWithTheSameArguments) {
    // A descriptor the probe inherits; the relaunched process must not hold it.
    int inherited[2];
    ASSERT_EQ(pipe(inherited), 0);
    const fs::path log = _dir / "probe.log";
    std::fflush(nullptr);
    pid_t probe = fork();
    ASSERT_GE(probe, 0);
    if (probe == 0) {
        close(inherited[0]);
        FILE* out = std::freopen(log.c_str(), "w", stdout);
        // Both output streams go to the log that is printed on failure. The codes 98 and 97 tell a
        // failed redirection from a failed exec.
        if (out == nullptr || dup2(fileno(stdout), STDERR_FILENO) < 0) _exit(98);
        // The argument with a space shows whether the relaunch passes arguments on one by one or
        // joins and splits them again.
        execl(RELAUNCH_PROBE, RELAUNCH_PROBE, _dir.c_str(), "two words", nullptr);
        _exit(97);
    }
    close(inherited[1]);
    int status = 0;
    ASSERT_EQ(waitpid(probe, &status, 0), probe);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the first run did not end through the killer";

    const fs::path marker = _dir / "marker";
    // waitpid cannot be used for a process that is not our child, so the marker is polled: 1500 *
    // 20 ms = 30 s at most.
    for (int i = 0; i < 1500 && !fs::exists(marker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    close(inherited[0]);
    ASSERT_TRUE(fs::exists(marker)) << "no relaunch within 30 s; probe log:\n" << std::ifstream(log).rdbuf();

    auto fields = ReadMarker(marker);
    std::string firstPid;
    std::ifstream(_dir / "first") >> firstPid;
    // A different process id proves that the marker comes from a second run.
    EXPECT_NE(fields["pid"], firstPid);
    // The relaunched program leads a session of its own, so it is detached from the session of the
    // one that ended.
    EXPECT_EQ(fields["session_leader"], "1");
    // An empty list means that the pipe end the probe inherited was not handed on.
    EXPECT_EQ(fields["fds"], "");
    EXPECT_EQ(fields["args"], "[" + _dir.string() + "] [two words]");
}

}  // namespace
}  // namespace engine::platform
