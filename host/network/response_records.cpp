/*
 * Turns JSON answers into small records and refuses a bad body with a reason. Each FromJson has
 * ParseObject check the text and then fills a fresh record with the Read helpers, chained with ||
 * so that the first failure stops the rest and its reason is the one left in error. The helpers
 * return false only for a wrong type, so a caller gets a complete record or none.
 */
#include "host/network/response_records.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

namespace Network {
namespace {

// Parses a body that must hold one JSON object; on failure writes the reason and returns false.
bool ParseObject(std::string_view body, rapidjson::Document& document, std::string* error) {
    // Removed before the checks, so the offsets in the messages below count from after these three
    // bytes.
    if (body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);  // static hosts may serve files with a BOM
    // The parser reads a NUL byte as the end of the text; JSON never holds one raw, so refuse it here.
    if (size_t nul = body.find('\0'); nul != std::string_view::npos) {
        if (error) *error = "response is not valid JSON: a NUL byte at offset " + std::to_string(nul);
        return false;
    }
    // Iterative parsing: a deeply nested hostile body must not exhaust the stack.
    document.Parse<rapidjson::kParseIterativeFlag>(body.data(), body.size());
    // An empty body and text after the closing brace also end here, since the parser wants exactly
    // one value.
    if (document.HasParseError()) {
        if (error) {
            *error = "response is not valid JSON at offset " + std::to_string(document.GetErrorOffset()) + ": " +
                     rapidjson::GetParseError_En(document.GetParseError());
        }
        return false;
    }
    // Arrays and bare values parse without error but have no members, and FindMember in the
    // helpers requires an object.
    if (!document.IsObject()) {
        if (error) *error = "response is JSON but not an object";
        return false;
    }
    return true;
}

// The result is false in each case, so a helper can report and leave in one return statement.
// error may be null when the caller wants no reason.
bool Fail(std::string* error, const char* member, const char* expected) {
    if (error) *error = std::string("response member \"") + member + "\" must be " + expected;
    return false;
}

bool ReadInt32(const rapidjson::Value& object, const char* member, int32_t& field, std::string* error) {
    auto it = object.FindMember(member);
    // Absent counts as success and leaves the default, so a caller cannot tell a missing Result
    // from 0. A member that is present as null is not absent and fails the type test.
    if (it == object.MemberEnd()) return true;
    // IsInt also checks the range: 2147483647 is read, while 2147483648, 1.0 and "1" are refused.
    if (!it->value.IsInt()) return Fail(error, member, "a 32-bit integer");
    field = it->value.GetInt();
    return true;
}

bool ReadString(const rapidjson::Value& object, const char* member, std::string& field, std::string* error) {
    auto it = object.FindMember(member);
    if (it == object.MemberEnd()) return true;
    if (!it->value.IsString()) return Fail(error, member, "a string");
    // The length is passed because a JSON string may hold an escaped NUL, at which a plain C
    // string would end.
    field.assign(it->value.GetString(), it->value.GetStringLength());
    return true;
}

bool ReadBool(const rapidjson::Value& object, const char* member, bool& field, std::string* error) {
    auto it = object.FindMember(member);
    if (it == object.MemberEnd()) return true;
    // The numbers 0 and 1 are not accepted as booleans.
    if (!it->value.IsBool()) return Fail(error, member, "true or false");
    field = it->value.GetBool();
    return true;
}

bool ReadLoginTypes(const rapidjson::Value& object, const char* member, std::vector<LoginType>& field,
                    std::string* error) {
    auto it = object.FindMember(member);
    if (it == object.MemberEnd()) return true;
    if (!it->value.IsArray()) return Fail(error, member, "an array of 32-bit integers");
    // Collected apart and moved in at the end, so a bad element leaves field untouched. [1, 7]
    // gives GUEST and the unnamed value 7; an empty array gives an empty list.
    std::vector<LoginType> types;
    types.reserve(it->value.Size());
    for (const auto& element : it->value.GetArray()) {
        if (!element.IsInt()) return Fail(error, member, "an array of 32-bit integers");
        types.push_back(static_cast<LoginType>(element.GetInt()));
    }
    field = std::move(types);
    return true;
}

}  // namespace

std::optional<JsonResponseVersion> JsonResponseVersion::FromJson(std::string_view body, std::string* error) {
    rapidjson::Document document;
    JsonResponseVersion record;
    if (!ParseObject(body, document, error) || !ReadInt32(document, "Result", record.Result, error) ||
        !ReadInt32(document, "Bundle", record.Bundle, error) ||
        !ReadString(document, "PatchURL", record.PatchURL, error)) {
        return std::nullopt;
    }
    return record;
}

std::optional<JsonResponseLogin> JsonResponseLogin::FromJson(std::string_view body, std::string* error) {
    rapidjson::Document document;
    JsonResponseLogin record;
    if (!ParseObject(body, document, error) || !ReadInt32(document, "Result", record.Result, error)) {
        return std::nullopt;
    }
    return record;
}

std::optional<JsonResponseBindAccount> JsonResponseBindAccount::FromJson(std::string_view body, std::string* error) {
    rapidjson::Document document;
    JsonResponseBindAccount record;
    if (!ParseObject(body, document, error) || !ReadInt32(document, "Result", record.Result, error) ||
        !ReadLoginTypes(document, "AuthLoginTypes", record.AuthLoginTypes, error)) {
        return std::nullopt;
    }
    return record;
}

std::optional<JsonResponseMaintenance> JsonResponseMaintenance::FromJson(std::string_view body, std::string* error) {
    rapidjson::Document document;
    JsonResponseMaintenance record;
    // An answer without this member yields a record with maintenance false, not a failure.
    if (!ParseObject(body, document, error) || !ReadBool(document, "maintenance", record.maintenance, error)) {
        return std::nullopt;
    }
    return record;
}

}  // namespace Network
