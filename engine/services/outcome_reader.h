/*
 * Turns JSON members into typed values or an error that says where the bad value is. A Reader
 * wraps one object together with its file and path; its typed getters go through Find and tell an
 * absent member, which is allowed, from one of the wrong type, which throws. ReadOutcomes makes a
 * new Reader for each outcome object, hands it to the caller's parse function and stores the
 * result in a ScriptedOutcomes.
 */
#pragma once
// Reading the simulated services' sections of platform.json: typed members that name "section.member" in
// every error, and outcome members (an object answers every call, an array queues outcomes used once each).
#include <rapidjson/document.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "engine/platform/platform_json.h"
#include "engine/services/scripted_outcomes.h"

namespace engine::services::detail {

namespace fs = std::filesystem;
using engine::platform::ThrowPlatformJsonError;
using engine::platform::WarnUnknownMembers;

// Reads typed members of one object of platform.json, naming "section.member" in every error.
class Reader {
public:
    // The object is held by reference, so its document must outlive the reader; file and path are
    // copies. The value must be a JSON object, as FindMember requires one.
    Reader(const rapidjson::Value& object, const fs::path& file, std::string path)
        : _object(object), _file(file), _path(std::move(path)) {}

    // Null means the member is absent. A member written as JSON null is found, and so fails the
    // type checks of the getters below.
    const rapidjson::Value* Find(const char* name) const {
        auto it = _object.FindMember(name);
        return it == _object.MemberEnd() ? nullptr : &it->value;
    }
    std::string Path(const char* name) const { return _path + "." + name; }
    void WarnUnknown(std::initializer_list<std::string_view> known) const {
        WarnUnknownMembers(_object, _file, _path, known);
    }

    std::optional<std::string> String(const char* name) const {
        const rapidjson::Value* v = Find(name);
        if (!v) return std::nullopt;
        if (!v->IsString()) ThrowPlatformJsonError(_file, Path(name), "must be a string");
        // The length is passed so that text with an embedded zero character isn't cut short.
        return std::string(v->GetString(), v->GetStringLength());
    }
    std::optional<bool> Bool(const char* name) const {
        const rapidjson::Value* v = Find(name);
        if (!v) return std::nullopt;
        if (!v->IsBool()) ThrowPlatformJsonError(_file, Path(name), "must be true or false");
        return v->GetBool();
    }
    std::optional<double> Number(const char* name) const {
        const rapidjson::Value* v = Find(name);
        if (!v) return std::nullopt;
        if (!v->IsNumber()) ThrowPlatformJsonError(_file, Path(name), "must be a number");
        return v->GetDouble();
    }
    std::optional<int64_t> Integer(const char* name) const {
        const rapidjson::Value* v = Find(name);
        if (!v) return std::nullopt;
        // Stricter than Number: 3.0 and values beyond 64 bits are refused, not rounded.
        if (!v->IsInt64()) ThrowPlatformJsonError(_file, Path(name), "must be an integer");
        return v->GetInt64();
    }
    // Returns 0 for an absent member only; a written 0 or a negative count throws.
    int Frames() const {
        const rapidjson::Value* v = Find("frames");
        if (!v) return 0;
        if (!v->IsInt() || v->GetInt() < 1) ThrowPlatformJsonError(_file, Path("frames"), "must be a positive integer");
        return v->GetInt();
    }
    // One of `names`, by position; `fallback` when absent.
    template <class E, size_t N>
    E Choice(const char* name, const std::pair<const char*, E> (&names)[N], E fallback) const {
        const std::optional<std::string> text = String(name);
        // The fallback covers an absent member, not a misspelt one: "Success" against success,
        // cancelled and failed throws and lists those three.
        if (!text) return fallback;
        for (const auto& [candidate, value] : names)
            if (*text == candidate) return value;
        std::string list;
        for (const auto& [candidate, value] : names) list += (list.empty() ? "" : ", ") + std::string(candidate);
        ThrowPlatformJsonError(_file, Path(name), "must be one of " + list);
    }

private:
    const rapidjson::Value& _object;
    fs::path _file;
    std::string _path;
};

// An outcome member: an object sets the default, an array queues outcomes.
template <class Outcome>
void ReadOutcomes(const Reader& section, const char* name, const fs::path& file, ScriptedOutcomes<Outcome>& outcomes,
                  const std::function<Outcome(const Reader&)>& parse) {
    const rapidjson::Value* value = section.Find(name);
    if (!value) return;
    // Parses one outcome under its own path, so a fault in the second entry is reported under a
    // name like "google.signIn[1]".
    const auto one = [&](const rapidjson::Value& item, const std::string& path) {
        if (!item.IsObject()) ThrowPlatformJsonError(file, path, "must be an object");
        return parse(Reader(item, file, path));
    };
    // Entries are queued in file order and leave the default alone, so an empty array changes
    // nothing. If a later entry is bad, the ones before it are already queued when the error is
    // thrown.
    if (value->IsArray()) {
        for (rapidjson::SizeType i = 0; i < value->Size(); ++i)
            outcomes.Queue(one((*value)[i], section.Path(name) + "[" + std::to_string(i) + "]"));
    } else {
        outcomes.SetDefault(one(*value, section.Path(name)));
    }
}

}  // namespace engine::services::detail
