#pragma once
// platform.json: the file that configures the simulated platform pieces, one top-level object per piece
// ("device", "os", ...). Every error names the file and the member, so a typo is found without a debugger.
#include <rapidjson/document.h>

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string_view>

namespace engine::platform {

// nullopt when `file` is empty or does not exist; throws std::runtime_error when it cannot be read, is
// not valid JSON or its root is not an object.
std::optional<rapidjson::Document> LoadPlatformJson(const std::filesystem::path& file);

// The object member `name` of the root, nullptr when absent; throws when it is present but not an object.
const rapidjson::Value* PlatformSection(const rapidjson::Document& root, const std::filesystem::path& file,
                                        const char* name);

// Throws std::runtime_error "platform.json <file>: "<member>" <problem>".
[[noreturn]] void ThrowPlatformJsonError(const std::filesystem::path& file, std::string_view member,
                                         std::string_view problem);

// Members a build does not know are reported once as a warning and otherwise ignored.
void WarnUnknownMembers(const rapidjson::Value& section, const std::filesystem::path& file,
                        std::string_view sectionName, std::initializer_list<std::string_view> known);

}  // namespace engine::platform
