/*
 * Turns a JSON array of rules into objects, picks the one that fits a version and operator id, and
 * produces the answer's body. The order of the array is kept throughout and decides which rule
 * wins. Nothing is stored here: callers own the rule list, and VersionRulesToJson writes it in a
 * form that ParseVersionRules reads back.
 */
#include "tools/devserver/version_rules.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <stdexcept>

#include "tools/devserver/json_writer.h"

namespace devserver {

// Both conditions must hold. The star works only as the entire value: "1.*" is compared literally,
// and "07" does not match "7".
bool VersionRule::Matches(std::string_view requestVersion, std::string_view requestOpId) const {
    return (version == "*" || version == requestVersion) && (opId == "*" || opId == requestOpId);
}

// A raw text that is set but empty still counts as set and gives an empty body.
std::string VersionRule::AnswerBody() const {
    if (raw) return *raw;
    JsonWriter json;
    json->StartObject();
    json.Key("Result");
    json->Int(result);
    json.Key("Bundle");
    json->Int(bundle);
    json.Key("PatchURL");
    json.String(patchUrl);
    json->EndObject();
    return json.Text();
}

// Specific rules must stand before general ones: after a rule with "*" for both fields, no later
// rule is reached. The result is a copy, so it does not depend on the list's lifetime.
VersionRule SelectVersionRule(const std::vector<VersionRule>& rules, std::string_view version, std::string_view opId) {
    for (const auto& rule : rules) {
        if (rule.Matches(version, opId)) return rule;
    }
    return VersionRule{};
}

// An error in any rule throws before the list is returned, so the caller never gets part of it.
std::vector<VersionRule> ParseVersionRules(std::string_view json) {
    rapidjson::Document doc;
    // The length is passed because a string_view need not end in a NUL.
    doc.Parse<rapidjson::kParseIterativeFlag>(json.data(), json.size());
    if (doc.HasParseError()) {
        throw std::invalid_argument(std::string("version rules: ") + rapidjson::GetParseError_En(doc.GetParseError()) +
                                    " at offset " + std::to_string(doc.GetErrorOffset()));
    }
    if (!doc.IsArray()) throw std::invalid_argument("version rules: expected a JSON array");
    std::vector<VersionRule> rules;
    for (rapidjson::SizeType i = 0; i < doc.Size(); ++i) {
        const auto& item = doc[i];
        // The index in error messages counts from 0.
        const std::string where = "version rule " + std::to_string(i);
        if (!item.IsObject()) throw std::invalid_argument(where + ": expected an object");
        // Starts from the defaults, so an omitted member keeps its default and {} matches
        // everything.
        VersionRule rule;
        for (auto m = item.MemberBegin(); m != item.MemberEnd(); ++m) {
            const std::string name(m->name.GetString(), m->name.GetStringLength());
            const auto& value = m->value;
            auto text = [&]() {
                if (!value.IsString()) throw std::invalid_argument(where + ": \"" + name + "\" must be a string");
                return std::string(value.GetString(), value.GetStringLength());
            };
            // IsInt accepts whole numbers that fit an int; 3.5 and 3000000000 are both refused.
            auto integer = [&]() {
                if (!value.IsInt()) throw std::invalid_argument(where + ": \"" + name + "\" must be an integer");
                return value.GetInt();
            };
            if (name == "version") {
                rule.version = text();
            } else if (name == "opId") {
                // Operator ids are decimal on the wire; a rule may write them as numbers.
                rule.opId = value.IsInt() ? std::to_string(value.GetInt()) : text();
            } else if (name == "Result") {
                rule.result = integer();
            } else if (name == "Bundle") {
                rule.bundle = integer();
            } else if (name == "PatchURL") {
                rule.patchUrl = text();
            } else if (name == "raw") {
                // The text is not checked as JSON, so a rule can deliver a malformed answer.
                rule.raw = text();
            } else {
                throw std::invalid_argument(where + ": unknown member \"" + name + "\"");
            }
        }
        rules.push_back(std::move(rule));
    }
    return rules;
}

std::string VersionRulesToJson(const std::vector<VersionRule>& rules) {
    JsonWriter json;
    json->StartArray();
    for (const auto& rule : rules) {
        json->StartObject();
        json.Key("version");
        json.String(rule.version);
        json.Key("opId");
        // Written as a string even if the rule gave a number: 7 comes back as "7", which matches
        // the same requests.
        json.String(rule.opId);
        json.Key("Result");
        json->Int(rule.result);
        json.Key("Bundle");
        json->Int(rule.bundle);
        json.Key("PatchURL");
        json.String(rule.patchUrl);
        // Left out when unset, since the parser accepts only a string here and would refuse null.
        if (rule.raw) {
            json.Key("raw");
            json.String(*rule.raw);
        }
        json->EndObject();
    }
    json->EndArray();
    return json.Text();
}

}  // namespace devserver
