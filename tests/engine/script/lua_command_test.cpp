// `gamehost lua FILE [ARGS]` as users run it: exit status, `arg`, os.exit, the host API and native modules,
// and modules installed on the system, pure Lua and C.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// status stays at -1 when popen fails or the shell does not exit normally, so it can't match an
// expected exit status, which is 0 to 255.
struct Result {
    int status = -1;
    std::string output;  // standard output, then standard error
    std::string errors;
};

class LuaCommand : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test binaries running at the same time apart, and the test name
        // separates tests within one binary.
        dir = fs::temp_directory_path() / ("gamehost-lua-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path Write(const std::string& name, const std::string& text) {
        // The stream is a temporary, destroyed at the end of this statement, so the text is
        // flushed and the file closed before a command reads it. An existing file of the same name
        // is replaced.
        std::ofstream(dir / name) << text;
        return dir / name;
    }

    // Both strings go into a shell command line unescaped, so callers quote for the shell
    // themselves. env takes leading assignments such as LUA_PATH='...' that hold for this one
    // command.
    Result Run(const std::string& args, const std::string& env = "") {
        Result r;
        const fs::path err = dir / "stderr.txt";
        const std::string command = env + " " + std::string(GAMEHOST_EXE) + " lua " + args + " 2>" + err.string();
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) return r;
        std::array<char, 4096> buffer{};
        size_t n;
        while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) r.output.append(buffer.data(), n);
        // pclose waits for the command to end, so the error file is complete when it is read
        // below. The value it returns is a wait status and has to be unpacked to get the exit
        // code.
        const int raw = pclose(pipe);
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        std::ifstream in(err);
        r.errors.assign(std::istreambuf_iterator<char>(in), {});
        return r;
    }

    fs::path dir;
};

TEST_F(LuaCommand, ArgumentsAsTheStandAloneInterpreterSetsThem) {
    const fs::path script = Write("args.lua", R"(
        print(#arg, arg[0]:match("args.lua$") ~= nil, arg[1], arg[2], arg[-1], select('#', ...), ...)
    )");
    // The shell strips the single quotes and passes "two words" as one argument, hence the
    // expected count of 2.
    const Result r = Run(script.string() + " one 'two words'");
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(r.output, "2\ttrue\tone\ttwo words\tlua\t2\tone\ttwo words\n");
}

TEST_F(LuaCommand, ExitStatusOfErrorsAndOfOsExit) {
    const struct {
        const char* code;
        int status;
    } cases[] = {{"local x = 1", 0},
                 {"os.exit(3)", 3},
                 {"os.exit(true)", 0},
                 {"os.exit(false)", 1},
                 {"io.write('flushed'); os.exit(0, true)", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(Run(Write("exit.lua", c.code).string()).status, c.status);
    }
    const Result failed = Run(Write("fail.lua", "local function deep() error('it broke') end\ndeep()\n").string());
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.errors.find("fail.lua:1: it broke"), std::string::npos) << failed.errors;
    EXPECT_NE(failed.errors.find("stack traceback:"), std::string::npos) << failed.errors;
    EXPECT_NE(failed.errors.find("deep"), std::string::npos) << failed.errors;

    const Result missing = Run((dir / "nowhere.lua").string());
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.errors.find("nowhere.lua"), std::string::npos) << missing.errors;
}

TEST_F(LuaCommand, HostApiNativeModulesAndSystemModules) {
    Write("greeting.lua", "return { text = 'hi from a module' }");
    const fs::path script = Write("modules.lua", R"(
        local greeting = require "greeting"
        local zlib = require "zlib"
        local v = Engine.Vector3(1, 2, 3) + Engine.Vector3.one
        print(greeting.text, type(zlib.deflate), v.z, Engine.Component ~= nil, type(Engine.Dictionary()))
    )");
    // The quotes keep the shell from ending the command at the semicolons. Lua replaces ";;" with
    // its default path, so the test directory is searched first and the usual places still follow.
    const Result r = Run(script.string(), "LUA_PATH='" + (dir / "?.lua").string() + ";;'");
    EXPECT_EQ(r.status, 0) << r.errors;
    // z is 3 + 1, printed as 4.0 because the component is a float.
    EXPECT_EQ(r.output, "hi from a module\tfunction\t4.0\ttrue\tuserdata\n");

    // A C module from the system resolves the Lua API from the executable.
    const char* systemZlib = "/usr/lib/x86_64-linux-gnu/lua/5.4/zlib.so";
    // Skipping returns from the test here, after the checks above have already run.
    if (!fs::exists(systemZlib)) GTEST_SKIP() << "no system C module to load";
    const fs::path c = Write("cmodule.lua", std::string("local open = assert(package.loadlib('") + systemZlib +
                                                "', 'luaopen_zlib'))\nprint(type(open().inflate))");
    const Result loaded = Run(c.string());
    EXPECT_EQ(loaded.status, 0) << loaded.errors;
    EXPECT_EQ(loaded.output, "function\n");
}

}  // namespace
