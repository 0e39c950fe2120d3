#pragma once
// Answers of "/checkVersion", chosen per application version and operator id.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace devserver {

struct VersionRule {
    std::string version = "*";  // "*" matches every version
    std::string opId = "*";     // "*" matches every operator id
    int result = 3;             // 2 too old, 3 accepted, 4 accepted with a staging redirect
    int bundle = 1;
    std::string patchUrl;
    std::optional<std::string> raw;  // when set, sent verbatim instead of the JSON answer

    bool Matches(std::string_view requestVersion, std::string_view requestOpId) const;
    std::string AnswerBody() const;  // raw, or {"Result":R,"Bundle":B,"PatchURL":"..."}
};

// The first rule that matches, or the default rule (Result 3, Bundle 1, empty PatchURL).
VersionRule SelectVersionRule(const std::vector<VersionRule>& rules, std::string_view version, std::string_view opId);

// A JSON array of {"version","opId","Result","Bundle","PatchURL","raw"}, every member optional.
// Unknown members and wrong types are errors (std::invalid_argument) so that a misspelt rule does not
// silently fall back to the default answer.
std::vector<VersionRule> ParseVersionRules(std::string_view json);
std::string VersionRulesToJson(const std::vector<VersionRule>& rules);

}  // namespace devserver
