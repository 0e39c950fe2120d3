/*
 * Turns a folder of JSON files into built-in resources. RegisterBuiltinLocalization walks the
 * folder, parses each file into an asset held in a local list, and hands the list to
 * BuiltinResources only once the walk has ended without an exception. The parsers come from
 * localization_loaders, so these files obey the same format rules as catalogue content.
 */
#include "host/localization/builtin_localization.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>

#include "engine/content/content_catalog.h"
#include "engine/content/content_error.h"
#include "engine/core/builtin_resources.h"
#include "host/localization/localization_loaders.h"

namespace host {
namespace {

constexpr const char kLanguageSettingPath[] = "LanguageSetting";

// Binary mode keeps the bytes as stored, without newline translation. An empty file yields an
// empty string; only a failed open throws here.
std::string ReadWholeFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw engine::content::ContentError(file.string() + ": cannot be read");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

std::vector<std::string> RegisterBuiltinLocalization(const std::filesystem::path& dir) {
    std::error_code ec;
    // The error_code overload makes a missing folder, or a path that is a plain file, an empty
    // result instead of an exception.
    if (!std::filesystem::is_directory(dir, ec)) return {};
    // Parse everything before registering anything: a broken folder leaves the resources as they were.
    std::vector<std::pair<std::string, std::shared_ptr<engine::Asset>>> found;
    for (const auto& item : std::filesystem::recursive_directory_iterator(dir)) {
        if (!item.is_regular_file() || item.path().extension() != ".json") continue;
        // With dir "resources", "resources/en/data/splash_common.json" becomes
        // "en/data/splash_common"; generic_string keeps the slashes forward on Windows too.
        std::filesystem::path relative = item.path().lexically_relative(dir);
        relative.replace_extension();
        const std::string path = relative.generic_string();
        const std::string text = ReadWholeFile(item.path());
        const std::string source = item.path().string();
        if (path == kLanguageSettingPath) {
            found.emplace_back(path, ParseLanguageSetting(text, source));
        } else {
            auto table = ParseLocalizationContainer(text, source);
            table->SetName(relative.filename().string());
            found.emplace_back(path, std::move(table));
        }
    }
    // Directory iteration order is unspecified, so sorting makes the registration order and the
    // returned list the same on every machine.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> paths;
    for (auto& [path, asset] : found) {
        engine::BuiltinResources::Register(path, std::move(asset));
        paths.push_back(path);
    }
    return paths;
}

std::filesystem::path DefaultBuiltinLocalizationDir() {
    return engine::content::DefaultBuiltInContentDir().parent_path() / "resources";
}

}  // namespace host
