#pragma once
// URL-encoded forms (application/x-www-form-urlencoded) and their request signature.
//
// The signature proves that a form comes from a game build holding the shared signing key:
//   sign = lower-case hex MD5 of  k1=v1&k2=v2&...&kN=vN  immediately followed by the key,
// with the fields other than "sign" sorted by key in ascending byte order, names and values unescaped.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace devserver {

using FormFields = std::vector<std::pair<std::string, std::string>>;

// Fields in body order. Empty pieces ("a=1&&b=2") are skipped; a piece without "=" is a field with an
// empty value. Returns nullopt for a malformed escape, a duplicate name or text that is not UTF-8, since
// the game never sends such forms and a signature over them would be ambiguous.
std::optional<FormFields> ParseForm(std::string_view body);

// Letters, digits and "-_.~" stay, a space becomes "+", every other byte "%XX".
std::string EncodeForm(const FormFields& fields);

const std::string* FindField(const FormFields& fields, std::string_view name);

std::string SignForm(const FormFields& fields, std::string_view key);

// True when the form carries a "sign" equal to SignForm of its other fields.
bool HasValidSignature(const FormFields& fields, std::string_view key);

bool IsValidUtf8(std::string_view text);

}  // namespace devserver
