#include "app/gamehost/lua_command.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/gamehost/application_facts.h"
#include "app/gamehost/console_presenter.h"
#include "engine/content/content_catalog.h"
#include "engine/content/content_scripting.h"
#include "engine/content/template_loader.h"
#include "engine/core/builtin_resources.h"
#include "engine/core/component.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/transform.h"
#include "engine/net/http_client.h"
#include "engine/platform/data_directory_lock.h"
#include "engine/platform/device.h"
#include "engine/prefs/preference_store.h"
#include "engine/script/script_runtime.h"
#include "host/boot/apk_setting.h"
#include "host/boot/content_access.h"
#include "host/boot/game_manager.h"
#include "host/boot/settings.h"
#include "host/boot/settings_file.h"
#include "host/boot/singleton.h"
#include "host/game/game_registration.h"
#include "host/gameplay/gameplay_services.h"
#include "host/localization/builtin_localization.h"
#include "host/script/lua_manager.h"
#include "host/script/script_api.h"

namespace gamehost {

namespace {

using engine::script::ScriptError;
using engine::script::ScriptRuntime;
using engine::script::ScriptValue;

// LUA_INIT_5_4 or LUA_INIT, as the stand-alone interpreter runs it: "@file" or a chunk.
void RunInit(ScriptRuntime& runtime) {
    const char* name = "LUA_INIT_5_4";
    const char* init = std::getenv(name);
    if (!init) init = std::getenv(name = "LUA_INIT");
    if (!init) return;
    if (init[0] == '@')
        runtime.LoadFile(init + 1).Call();
    else
        runtime.DoString(init, std::string("=") + name);
}

// The content --content names, set up as the game sets up its built-in content: every content type the game
// loads, and the catalogue in use for the resource manager and for the scripts' content queries.
class ContentInUse {
public:
    ContentInUse(engine::Engine& engine, std::filesystem::path dir, const std::filesystem::path& dataDir)
        : _engine(engine), _catalog(engine) {
        host::RegisterGameContentTypes(_catalog);
        _options.builtInDir = std::move(dir);
        _options.cacheDir = engine::content::CacheDirFor(dataDir);
        host::SetContentOptions(_options);
        host::SetContent(&_catalog);
        engine::content::ContentScripting::SetCatalog(&_catalog);
    }
    ~ContentInUse() {
        engine::content::ContentScripting::SetCatalog(nullptr);
        host::SetContent(nullptr);
    }
    ContentInUse(const ContentInUse&) = delete;
    ContentInUse& operator=(const ContentInUse&) = delete;

    // Reads the catalogue before the file runs; throws naming the folder and the cause when it is unusable.
    void Open() {
        const auto ready = _catalog.Initialize(_options);
        while (!ready->IsDone()) {
            const double frameStart = _engine.GetClock().Now();
            _engine.RunFrame();
            _engine.GetClock().SleepUntil(frameStart + 1.0 / _engine.TargetFrameRate());
        }
        if (!ready->Succeeded())
            throw std::runtime_error("the content in " + _options.builtInDir.string() +
                                     " cannot be used: " + ready->Error());
    }

private:
    engine::Engine& _engine;
    engine::content::ContentCatalog _catalog;
    engine::content::ContentCatalogOptions _options;
};

// A data folder of its own for a run without --data-dir, removed at the end, also when the script calls
// os.exit (which leaves through exit(), past every destructor of this function).
std::filesystem::path g_scratchDir;

// Also an exit handler: it touches nothing but the folder, since the process's other statics (the default
// preference store among them) may be gone by the time it runs.
void RemoveScratchDir() {
    if (g_scratchDir.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(g_scratchDir, ignored);
    g_scratchDir.clear();
}

std::filesystem::path MakeScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "gamehost-lua-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a scratch data folder: " + pattern);
    g_scratchDir = pattern;
    std::atexit(&RemoveScratchDir);
    return g_scratchDir;
}

constexpr const char* kUsage = R"(Usage: gamehost lua [options] FILE [ARGS...]

Runs one Lua file (FILE '-' reads standard input) with the whole host API and the native modules, as the
game's scripts have them: script-bound components, routines and web requests work. After the file has run,
the engine's frames go on while routines are pending (or for the time --frames / --seconds give).
`arg` is set as the stand-alone interpreter sets it, and the arguments are also the chunk's `...`.
gamehost.Instantiate(NAME, JSON) makes a live copy of a scene-object tree written as a "template" content
entry (see docs/content.md), for trying components without content; a template that does not load raises
an error naming NAME, the line and the field.

Options (before FILE):
  --data-dir DIR   keep preferences and device facts in DIR (default: a scratch folder removed at the end)
  --settings FILE  build settings JSON, as the game reads them (default: $GAMEHOST_SETTINGS, else
                   settings.json beside gamehost, when there is one)
  --content DIR    built content as the game's built-in content: DIR holds catalog.json and the bundles
                   `contentc build` writes (./run serves the sample's from .run/server-root/Android/1), so
                   the resource manager, content queries and template copies load from it
  --frames N       run exactly N frames after the file has run
  --seconds S      run S seconds after the file has run
  --help           show this text

Exit status: 0 when the file and its routines ran without error, 1 with the message and traceback on
standard error when the file or a routine failed, 2 for a bad command line or settings file; os.exit(n)
ends with n.
)";

}  // namespace

// The classes scripts see. Descriptions are made on first use, so the ones this build has are named here
// before everything described is registered.
void RegisterScriptApi(ScriptRuntime& runtime) {
    host::RegisterGameClasses();
    host::RegisterHostApi(runtime);
    host::RegisterGameplayApi(runtime);
}

int RunLuaCommand(int argc, char** argv, int firstArg) {
    std::filesystem::path dataDir;
    std::filesystem::path settingsFile;
    std::filesystem::path contentDir;
    std::optional<uint64_t> frames;
    std::optional<double> seconds;
    int scriptIndex = firstArg;
    for (; scriptIndex < argc; ++scriptIndex) {
        const std::string a = argv[scriptIndex];
        if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (a == "-" || !a.starts_with("--")) break;
        const bool hasValue = scriptIndex + 1 < argc;
        const std::string v = hasValue ? argv[scriptIndex + 1] : "";
        if (a == "--data-dir" && hasValue) {
            dataDir = v;
        } else if (a == "--settings" && hasValue) {
            settingsFile = v;
        } else if (a == "--content" && hasValue) {
            contentDir = v;
        } else if (a == "--frames" && hasValue && !v.empty() &&
                   v.find_first_not_of("0123456789") == std::string::npos) {
            frames = std::stoull(v);
        } else if (a == "--seconds" && hasValue && !v.empty()) {
            try {
                size_t used = 0;
                seconds = std::stod(v, &used);
                if (used != v.size() || *seconds <= 0) throw std::invalid_argument(v);
            } catch (const std::exception&) {
                std::cerr << "gamehost lua: --seconds needs a positive number, not '" << v << "'\n";
                return 2;
            }
        } else {
            std::cerr << "gamehost lua: " << (hasValue ? "unknown option or bad value: " : "missing value for ") << a
                      << "\n\n"
                      << kUsage;
            return 2;
        }
        ++scriptIndex;
    }
    if (scriptIndex >= argc) {
        std::cerr << kUsage;
        return 2;
    }
    if (frames && seconds) {
        std::cerr << "gamehost lua: --frames and --seconds exclude each other\n";
        return 2;
    }
    if (!contentDir.empty() && !std::filesystem::is_regular_file(contentDir / "catalog.json")) {
        std::cerr << "gamehost lua: --content " << contentDir
                  << " has no catalog.json (give the folder `contentc build SRC OUT` wrote as OUT)\n";
        return 2;
    }

    std::optional<engine::platform::DataDirectoryLock> lock;
    try {
        if (dataDir.empty()) {
            dataDir = MakeScratchDir();
        } else {
            std::filesystem::create_directories(dataDir);
            lock = engine::platform::DataDirectoryLock::TryAcquire(dataDir);
            if (!lock) {
                std::cerr << "gamehost lua: another gamehost is already running with the data directory " << dataDir
                          << "\n";
                return 2;
            }
        }
        engine::platform::Device::Initialize(dataDir);
        gamehost::SetApplicationFacts(dataDir);
        // The build settings as the game has them (server addresses, store links, the build configuration
        // the version gate loads); without a settings file those lists are empty.
        if (settingsFile.empty() && std::filesystem::exists(DefaultSettingsFile()))
            settingsFile = DefaultSettingsFile();
        if (!settingsFile.empty()) {
            const host::LoadedSettings loaded = host::LoadSettingsFile(settingsFile);
            engine::BuiltinResources::Register("APKSetting", std::make_shared<APKSetting>(loaded.apkSetting));
        }
        Settings::Initialize();
        // The start-up texts and language setting that ship beside the executable, as the game has them.
        host::RegisterBuiltinLocalization(host::DefaultBuiltinLocalizationDir());
        engine::prefs::PreferenceStore::SetDefault(
            engine::prefs::PreferenceStore::OpenRecovering(dataDir / "preferences.db"));
    } catch (const host::SettingsError& e) {
        std::cerr << "gamehost lua: " << e.what() << "\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "gamehost lua: " << e.what() << "\n";
        return 1;
    }
    engine::Log::SetConsoleFormatter(StripColorMarkup);
    // A routine that fails is reported on the log as an exception; it makes the run fail.
    size_t failures = 0;
    const auto subscription = engine::Log::Subscribe([&](const engine::LogMessage& m) {
        if (m.severity == engine::LogSeverity::Exception) ++failures;
    });

    int status = 0;
    {
        engine::Engine engine(std::make_unique<engine::SystemClock>());
        engine.SetTargetFrameRate(60);
        engine.AddFrameService(&engine::net::HttpClient::Default());
        // The script host's manager with a runtime of its own, as the game makes it: AddLuaComponent,
        // CreateScriptEnvironment and GetScriptTable work. No game is booted.
        host::RegisterGameClasses();
        engine::SceneObject* hostObject = engine::SceneObject::Create("LuaHost");
        hostObject->AddComponent<RoutineHost>();  // the managers' routines (content queries, waits) run on it
        auto* manager = hostObject->AddComponent<Managers::LuaManager>();
        manager->Init();
        ScriptRuntime& runtime = *manager->ScriptRuntime();
        host::RegisterGameplayApi(runtime);  // as the game's boot adds them once the runtime is made
        const std::unique_ptr<ContentInUse> content =
            contentDir.empty() ? nullptr : std::make_unique<ContentInUse>(engine, contentDir, dataDir);
        try {
            if (content) content->Open();
            auto arg = runtime.NewTable();
            for (int i = 0; i < argc; ++i) arg.Set(int64_t{i - scriptIndex}, ScriptValue(argv[i]));
            runtime.SetGlobal("arg", arg);
            // os.exit(code, true) would close the state under the script host, which closes it again when
            // the process ends; the runtime is closed at exit either way, so the flag changes nothing.
            runtime.DoString("local exit = os.exit; os.exit = function(code) return exit(code) end", "=gamehost");
            auto tools = runtime.NewTable();
            tools.Set("Instantiate",
                      ScriptValue(runtime.NewFunction(std::function<engine::SceneObject*(std::string, std::string)>(
                          [](std::string name, std::string json) {
                              const auto made =
                                  engine::content::BuildObjectTemplate(json, "template '" + name + "'", nullptr);
                              return made->Instantiate();
                          }))));
            runtime.SetGlobal("gamehost", ScriptValue(tools));
            RunInit(runtime);

            const std::string file = argv[scriptIndex];
            engine::script::ScriptFunction chunk;
            if (file == "-") {
                const std::string source{std::istreambuf_iterator<char>(std::cin), {}};
                chunk = runtime.Load(source, "=stdin");
            } else {
                chunk = runtime.LoadFile(file);
            }
            std::vector<ScriptValue> args;
            for (int i = scriptIndex + 1; i < argc; ++i) args.emplace_back(argv[i]);
            chunk.CallMulti(args);
        } catch (const ScriptError& e) {
            std::cerr << "gamehost lua: " << e.Message() << "\n";
            if (!e.Traceback().empty()) std::cerr << e.Traceback() << "\n";
            status = 1;
        } catch (const std::exception& e) {
            std::cerr << "gamehost lua: " << e.what() << "\n";
            status = 1;
        }
        // The frames go on while routines wait (or for as long as asked).
        if (status == 0) {
            const double begin = engine.RealtimeSinceStartup();
            uint64_t ran = 0;
            auto more = [&] {
                if (engine.QuitRequested()) return false;
                if (frames) return ran < *frames;
                if (seconds) return engine.RealtimeSinceStartup() - begin < *seconds;
                return engine.GetWorld().RoutineCount() > 0;
            };
            while (more()) {
                const double frameStart = engine.GetClock().Now();
                engine.RunFrame();
                ++ran;
                engine.GetClock().SleepUntil(frameStart + 1.0 / engine.TargetFrameRate());
            }
        }
        engine.Quit();  // the application-quit step, so singletons go quietly
        engine.RunFrame();
    }
    engine::Log::Unsubscribe(subscription);
    engine::prefs::PreferenceStore::Default().Save();
    engine::prefs::PreferenceStore::SetDefault(nullptr);
    RemoveScratchDir();
    if (status == 0 && failures > 0) {
        std::cerr << "gamehost lua: " << failures << (failures == 1 ? " routine" : " routines")
                  << " ended in an error (see above)\n";
        status = 1;
    }
    return status;
}

}  // namespace gamehost
