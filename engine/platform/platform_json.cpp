/*
 * Loads the JSON configuration and hands out checked pieces of it. A caller loads the root, looks
 * up its section by name, and can then have that section's unexpected members logged. Absence is
 * an ordinary result, an empty optional or a null pointer, while content of the wrong shape ends
 * in one throwing helper.
 */
#include "engine/platform/platform_json.h"

#include <rapidjson/error/en.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "engine/core/log.h"

namespace engine::platform {

void ThrowPlatformJsonError(const std::filesystem::path& file, std::string_view member, std::string_view problem) {
    std::string text = "platform.json " + file.string() + ": ";
    if (!member.empty()) text += "\"" + std::string(member) + "\" ";
    text += problem;
    throw std::runtime_error(text);
}

std::optional<rapidjson::Document> LoadPlatformJson(const std::filesystem::path& file) {
    if (file.empty()) return std::nullopt;
    // With an error code exists() returns false instead of throwing, so a path that cannot be
    // examined counts as absent.
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // Catches a failed open too. An empty file passes here and fails in the parser instead.
    if (!in) ThrowPlatformJsonError(file, {}, "cannot be read");

    rapidjson::Document document;
    const std::string content = text.str();
    // Iterative parsing keeps deep nesting off the call stack.
    document.Parse<rapidjson::kParseIterativeFlag>(content.data(), content.size());
    if (document.HasParseError()) {
        ThrowPlatformJsonError(file, {},
                               "is not valid JSON at offset " + std::to_string(document.GetErrorOffset()) + ": " +
                                   rapidjson::GetParseError_En(document.GetParseError()));
    }
    if (!document.IsObject()) ThrowPlatformJsonError(file, {}, "must hold an object");
    return document;
}

// The result points into root, so root must outlive it.
const rapidjson::Value* PlatformSection(const rapidjson::Document& root, const std::filesystem::path& file,
                                        const char* name) {
    auto it = root.FindMember(name);
    if (it == root.MemberEnd()) return nullptr;
    if (!it->value.IsObject()) ThrowPlatformJsonError(file, name, "must be an object");
    return &it->value;
}

void WarnUnknownMembers(const rapidjson::Value& section, const std::filesystem::path& file,
                        std::string_view sectionName, std::initializer_list<std::string_view> known) {
    for (const auto& member : section.GetObject()) {
        std::string_view name(member.name.GetString(), member.name.GetStringLength());
        if (std::find(known.begin(), known.end(), name) == known.end()) {
            Log::Warning("platform.json " + file.string() + ": unknown member \"" + std::string(sectionName) + "." +
                         std::string(name) + "\" ignored");
        }
    }
}

}  // namespace engine::platform
