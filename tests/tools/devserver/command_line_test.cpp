// The command line, the secrets it gathers, and the executable itself: its one ready line, its exit
// statuses and its clean stop on SIGTERM.
#include "tools/devserver/command_line.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <regex>

#include "tests/tools/devserver/test_support.h"

// Exercises option parsing and secret loading by direct calls, then runs the built executable as a
// child process. ParseCommandLine takes the arguments without a program name and either returns a
// filled result or throws UsageError. LoadSecrets fills DevServerOptions from a settings file and
// from a lookup function that plays the part of getenv. The executable tests go through Process,
// which puts both output streams on pipes and passes on an environment without GAMEHOST_ entries.
// What the child prints and the status it returns are all that those tests judge it by.
extern char** environ;

namespace devserver::test {
namespace {

TEST(DevServerCommandLine, ReadsEveryOption) {
    // Options are given in both spellings, "--name=value" and "--name value". A repeated --fault
    // adds to the list, in the order given, instead of replacing the earlier one.
    auto line = ParseCommandLine(
        {"--root=content", "--port", "8080", "--db", "a.db", "--settings", "s.json", "--versions=v.json", "--fault",
         R"({"path":"/login","kind":"status500"})", "--fault", R"({"path":"/Android","kind":"slow","delayMs":5})",
         "--faults-for", "7"});
    EXPECT_FALSE(line.help);
    EXPECT_EQ(line.options.root, "content");
    EXPECT_EQ(line.options.port, 8080);
    EXPECT_EQ(line.options.dbFile, "a.db");
    EXPECT_EQ(line.settingsFile, "s.json");
    EXPECT_EQ(line.options.versionsFile, "v.json");
    ASSERT_EQ(line.faults.size(), 2u);
    EXPECT_EQ(line.faults[0].path, "/login");
    EXPECT_EQ(line.faults[0].kind, FaultKind::Status500);
    EXPECT_EQ(line.faults[1].delayMs, 5);
    EXPECT_EQ(line.faultsForSeconds, 7);
    // Without --port the port stays 0, the value with which the executable test below has a free
    // port picked.
    EXPECT_EQ(ParseCommandLine({"--root", "r"}).options.port, 0);
    // --help has to work without --root, which is otherwise required.
    EXPECT_TRUE(ParseCommandLine({"--help"}).help);
}

TEST(DevServerCommandLine, RejectsMistakes) {
    // The first three lists lack a root or its value. After that each list has a valid root and
    // one mistake: a port that is no number or lies outside 0 to 65535, an unknown option, a stray
    // word, an empty value, a fault without its members or with an unknown kind, and a duration
    // that is zero or no number.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--root"},
        {"--port", "80"},
        {"--root", "r", "--port", "http"},
        {"--root", "r", "--port", "70000"},
        {"--root", "r", "--port", "-1"},
        {"--root", "r", "--bogus"},
        {"--root", "r", "stray"},
        {"--root", "r", "--db="},
        {"--root", "r", "--fault", "{}"},
        {"--root", "r", "--fault", R"({"path":"/x","kind":"melt"})"},
        {"--root", "r", "--faults-for", "0"},
        {"--root", "r", "--faults-for", "soon"},
    };
    for (const auto& args : cases) {
        EXPECT_THROW(ParseCommandLine(args), UsageError) << ::testing::PrintToString(args);
    }
}

TEST(DevServerSecrets, SettingsFileThenEnvironment) {
    TempDir dir;
    const auto settings = dir.Path() / "settings.json";
    // The S3Address member is not a secret; LoadSecrets has to pass over members it does not use.
    WriteFile(settings, std::string(R"({"VerifyKey":")") + kKey + R"(","customerToken":")" + kCustomerToken +
                            R"(","S3Address":"http://127.0.0.1:1"})");
    std::map<std::string, std::string> env;
    // Returns null for a name that is not set, as getenv does. The pointer belongs to the map
    // entry, so it holds only until that entry changes.
    auto lookup = [&](const char* name) -> const char* {
        auto it = env.find(name);
        return it == env.end() ? nullptr : it->second.c_str();
    };

    DevServerOptions options;
    LoadSecrets(options, settings.string(), lookup);
    EXPECT_EQ(options.verifyKey, kKey);
    EXPECT_EQ(options.customerToken, kCustomerToken);

    // The same options are loaded a second time with the same file, so the new values show that
    // the environment wins over the settings file.
    env["GAMEHOST_VERIFY_KEY"] = std::string(32, 'E');
    env["GAMEHOST_LOG_CUSTOMER_TOKEN"] = "env-token";
    LoadSecrets(options, settings.string(), lookup);
    EXPECT_EQ(options.verifyKey, std::string(32, 'E'));
    EXPECT_EQ(options.customerToken, "env-token");

    DevServerOptions fromEnvOnly;
    // The environment alone is enough when no settings file is named.
    LoadSecrets(fromEnvOnly, "", lookup);
    EXPECT_EQ(fromEnvOnly.verifyKey, std::string(32, 'E'));

    // A settings file that is named has to exist, and a key of the wrong JSON type is an error,
    // not a value to convert or skip.
    WriteFile(dir.Path() / "bad.json", R"({"VerifyKey":12345678})");
    for (const auto& bad : {dir.Path() / "missing.json", dir.Path() / "bad.json"}) {
        DevServerOptions o;
        EXPECT_THROW(LoadSecrets(o, bad.string(), lookup), std::runtime_error) << bad;
    }
}

// Runs the devserver executable with its standard output and error on pipes.
class Process {
public:
    Process(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv) {
        int out[2], err[2];
        if (pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // These actions are only recorded here; the child performs them in this order before the
        // program starts. The write ends become its standard output and error, and it gives up the
        // read ends, which belong to the parent.
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, err[0]);
        std::vector<std::string> argStore = {DEVSERVER_EXECUTABLE};
        argStore.insert(argStore.end(), args.begin(), args.end());
        std::vector<std::string> envStore;
        // GAMEHOST_ variables of the shell that runs the tests are dropped, otherwise a key set
        // there would reach the child and the "no key anywhere" case would start a server. The
        // rfind call with position 0 tests for the prefix only.
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            if (entry.rfind("GAMEHOST_", 0) != 0) envStore.push_back(entry);
        }
        envStore.insert(envStore.end(), extraEnv.begin(), extraEnv.end());
        // Builds the null-ended pointer array that posix_spawn expects. The pointers lead into the
        // strings of the store, so the store must stay alive and unchanged until the spawn call
        // returns.
        auto pointers = [](std::vector<std::string>& store) {
            std::vector<char*> p;
            for (auto& s : store) p.push_back(s.data());
            p.push_back(nullptr);
            return p;
        };
        auto argv = pointers(argStore);
        auto envp = pointers(envStore);
        if (posix_spawn(&_pid, DEVSERVER_EXECUTABLE, &actions, nullptr, argv.data(), envp.data()) != 0) {
            throw std::runtime_error("spawn failed");
        }
        posix_spawn_file_actions_destroy(&actions);
        // The parent must drop its copies of the write ends. While one is open the pipe never
        // reports end of file, and RestOfOutput and Errors would block even after the child has
        // ended.
        close(out[1]);
        close(err[1]);
        _out = fdopen(out[0], "r");
        _err = err[0];
    }

    // A test that stops early at a failed ASSERT leaves the child running. It is killed and reaped
    // here, unless Wait has already done so and reset _pid.
    ~Process() {
        if (_pid > 0) {
            kill(_pid, SIGKILL);
            Wait();
        }
        if (_out) fclose(_out);
        if (_err >= 0) close(_err);
    }

    // Blocks until the child has written a whole line, and drops the newline. End of file also
    // ends the line, so a child that dies silently gives an empty string.
    std::string ReadLine() {
        std::string line;
        for (int c; (c = fgetc(_out)) != EOF && c != '\n';) line.push_back(static_cast<char>(c));
        return line;
    }

    // Returns at end of file, so with a server that keeps running it would block; the child has to
    // be ending by itself or have been signalled.
    std::string RestOfOutput() {
        std::string rest;
        for (int c; (c = fgetc(_out)) != EOF;) rest.push_back(static_cast<char>(c));
        return rest;
    }

    std::string Errors() {
        std::string text;
        char buffer[4096];
        for (ssize_t n; (n = read(_err, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
        return text;
    }

    // Call it only before Wait, which sets _pid to -1; kill takes -1 to mean every process the
    // caller may signal.
    void Signal(int sig) { kill(_pid, sig); }

    // The exit status, or -1 when the process did not exit normally.
    int Wait() {
        int status = 0;
        waitpid(_pid, &status, 0);
        // Once reaped, the number may be given to another process, so it is forgotten and the
        // destructor sends no signal to it.
        _pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t _pid = -1;
    FILE* _out = nullptr;
    int _err = -1;
};

TEST(DevServerExecutable, PrintsOneReadyLineServesAndStopsOnSigterm) {
    TempDir dir;
    WriteFile(dir.Path() / "Android/1/hello.txt", "hello");
    Process process(
        {"--root", dir.Path().string(), "--port", "0"},
        {std::string("GAMEHOST_VERIFY_KEY=") + kKey, std::string("GAMEHOST_LOG_CUSTOMER_TOKEN=") + kCustomerToken});
    // Waiting for the ready line also orders the test: the request below is sent only once the
    // child says that it listens.
    const std::string line = process.ReadLine();
    std::smatch match;
    // Port 0 was asked for, so the real port is known only from this line. The pattern must match
    // the line as a whole.
    ASSERT_TRUE(std::regex_match(line, match, std::regex(R"(devserver listening on http://127\.0\.0\.1:(\d+))")))
        << line;
    httplib::Client client("127.0.0.1", std::stoi(match[1]));
    auto res = client.Get("/Android/1/hello.txt");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, "hello");

    process.Signal(SIGTERM);
    // Status 0 means that the child handled the signal and returned normally; death by SIGTERM
    // itself would give -1. The output left over must then be empty, so the ready line was the
    // only one.
    EXPECT_EQ(process.Wait(), 0);
    EXPECT_EQ(process.RestOfOutput(), "");
    const std::string errors = process.Errors();
    EXPECT_EQ(errors.find(kKey), std::string::npos);
    EXPECT_EQ(errors.find(kCustomerToken), std::string::npos);
}

TEST(DevServerExecutable, ExitStatuses) {
    TempDir dir;
    const std::string root = dir.Path().string();
    WriteFile(dir.Path() / "badkey.json", R"({"VerifyKey":"not-a-valid-key"})");
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> env;
        int status;
    };
    // Status 2 stands for a mistake on the command line, status 1 for a well-formed command line
    // whose server cannot start, and 0 for help.
    const std::vector<Case> cases = {
        {{"--help"}, {}, 0},
        {{"--root", root, "--port", "x"}, {}, 2},
        {{"--nope"}, {}, 2},
        {{"--root", root}, {}, 1},  // no key anywhere
        {{"--root", root, "--settings", (dir.Path() / "badkey.json").string()}, {}, 1},
        {{"--root", (dir.Path() / "none").string()}, {std::string("GAMEHOST_VERIFY_KEY=") + kKey}, 1},
    };
    for (const auto& c : cases) {
        Process process(c.args, c.env);
        // Both streams are read to their end before Wait, so the child is not left blocked on a
        // full output pipe while the parent waits for it.
        const std::string out = process.RestOfOutput();
        const std::string errors = process.Errors();
        EXPECT_EQ(process.Wait(), c.status) << ::testing::PrintToString(c.args) << errors;
        if (c.status != 0) {
            EXPECT_FALSE(errors.empty());
        }
        EXPECT_EQ(errors.find("not-a-valid-key"), std::string::npos);  // a key is never echoed, even a bad one
    }
}

}  // namespace
}  // namespace devserver::test
