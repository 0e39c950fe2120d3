/*
 * Loads the settings JSON into the static fields of Settings and returns the remaining values as
 * LoadedSettings. The file is read whole, parsed into a document whose root must be an object, and
 * then checked member by member through a Reader. Accepted values wait in locals until the last
 * check has passed, so a rejected file leaves Settings as it was. Bad content ends in a
 * SettingsError that names the file and, where one is concerned, the member. Some keys may come
 * from environment variables instead.
 */
#include "host/boot/settings_file.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <vector>

namespace host {

namespace {

// Each of these variables, when set and not empty, wins over the file. The file's member is then
// not looked at, so a malformed one there goes unreported.
constexpr const char* kVerifyKeyVariable = "GAMEHOST_VERIFY_KEY";
constexpr const char* kCustomerTokenVariable = "GAMEHOST_LOG_CUSTOMER_TOKEN";
constexpr const char* kFacebookSecretVariable = "GAMEHOST_FACEBOOK_APP_SECRET";
constexpr const char* kAttributionKeyVariable = "GAMEHOST_ATTRIBUTION_DEV_KEY";
constexpr const char* kReceiptKeyVariable = "GAMEHOST_STORE_RECEIPT_KEY";

std::string ComposeMessage(const std::filesystem::path& file, const std::string& member, const std::string& problem) {
    std::string text = "settings file " + file.string() + ": ";
    // An empty member stands for a problem with the file as a whole. Otherwise the text reads
    // like: settings file game.json: member "FrameRate": must be a positive integer.
    if (!member.empty()) text += "member \"" + member + "\": ";
    return text + problem;
}

std::optional<std::string> Environment(const char* name) {
    const char* value = std::getenv(name);
    // An empty variable counts as unset, so the file's member is used and the empty text never
    // reaches a shape check.
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

bool IsAsciiAlnum(char c) {
    // Plain ranges do not depend on the locale, as std::isalnum does, and they reject every byte
    // of a multi-byte UTF-8 character.
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsVerifyKey(std::string_view key) {
    return key.size() == 32 && std::all_of(key.begin(), key.end(), IsAsciiAlnum);
}

bool IsFacebookSecret(std::string_view secret) {
    return secret.size() == 27 && std::all_of(secret.begin(), secret.end(), IsAsciiAlnum);
}

bool IsLowerGuid(std::string_view token) {
    if (token.size() != 36) return false;
    for (size_t i = 0; i < token.size(); ++i) {
        char c = token[i];
        // The groups of 8-4-4-4-12 put the hyphens at 8, 8+1+4 = 13, 18 and 23; the last group
        // then ends at 23+1+12 = 36, the size tested above.
        bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        // A hyphen position accepts only '-', and the others only 0-9 and a-f, so a GUID in upper
        // case is refused.
        if (hyphen ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// Words for error messages. They name the kind of value and never its content, in keeping with the
// rule that bad values are not echoed.
std::string TypeName(const rapidjson::Value& value) {
    switch (value.GetType()) {
        case rapidjson::kNullType:
            return "null";
        // RapidJSON has no single boolean type; false and true are two types.
        case rapidjson::kFalseType:
        case rapidjson::kTrueType:
            return "a boolean";
        case rapidjson::kObjectType:
            return "an object";
        case rapidjson::kArrayType:
            return "an array";
        case rapidjson::kStringType:
            return "a string";
        case rapidjson::kNumberType:
            return "a number";
    }
    return "a value";
}

// Reads members of one document and reports every problem with the file's name and the member's path.
class Reader {
public:
    explicit Reader(std::filesystem::path file) : _file(std::move(file)) {}

    // Being noreturn, it lets callers use a pointer right after the null test that calls it, and
    // lets EnumValue end without a return.
    [[noreturn]] void Fail(const std::string& member, const std::string& problem) const {
        throw SettingsError(_file, member, problem);
    }

    // The argument must be a JSON object, which ParseDocument ensures for the root. The pointer
    // refers into the document and lives no longer than it. A name given twice yields its first
    // occurrence, and a member set to null counts as present, leaving the type checks to refuse
    // it.
    const rapidjson::Value* Find(const rapidjson::Value& object, const char* name) const {
        auto it = object.FindMember(name);
        return it == object.MemberEnd() ? nullptr : &it->value;
    }

    const rapidjson::Value& Require(const rapidjson::Value& object, const char* name) const {
        const rapidjson::Value* value = Find(object, name);
        if (value == nullptr) Fail(name, "is missing");
        return *value;
    }

    std::string String(const rapidjson::Value& value, const std::string& member) const {
        if (!value.IsString()) Fail(member, "must be a string, not " + TypeName(value));
        return std::string(value.GetString(), value.GetStringLength());
    }

    // Addresses are joined with request paths, so an empty one or a trailing slash is a mistake.
    std::string Address(const rapidjson::Value& value, const std::string& member) const {
        std::string address = String(value, member);
        if (address.empty()) Fail(member, "must not be empty");
        if (address.back() == '/') Fail(member, "must not end with '/'");
        return address;
    }

    double Number(const rapidjson::Value& value, const std::string& member) const {
        if (!value.IsNumber()) Fail(member, "must be a number, not " + TypeName(value));
        // Integers pass too: a volume written as 1 arrives as 1.0.
        return value.GetDouble();
    }

    // Bad values are not echoed: a key pasted into the wrong member must not reach a log through us.
    template <class Enum, size_t N>
    Enum EnumValue(const rapidjson::Value& value, const std::string& member, const Enum (&members)[N],
                   const char* kind) const {
        // Either spelling works: "DEV3" and 6 both give ServerType::DEV3, while 5 belongs to no
        // member and fails.
        if (value.IsString()) {
            std::string_view name(value.GetString(), value.GetStringLength());
            for (Enum candidate : members) {
                if (EnumName(candidate) == name) return candidate;
            }
            Fail(member, std::string("is no ") + kind + " name (" + MemberList(members) + ")");
        }
        if (value.IsInt64()) {
            for (Enum candidate : members) {
                // Compared at 64 bits, so a large number cannot wrap round to a member's value.
                if (static_cast<int64_t>(candidate) == value.GetInt64()) return candidate;
            }
            Fail(member, std::string("is no ") + kind + " value (" + MemberList(members) + ")");
        }
        Fail(member, std::string("must be a ") + kind + " name or number, not " + TypeName(value));
    }

    template <class Enum, size_t N>
    static std::string MemberList(const Enum (&members)[N]) {
        std::string list;
        for (Enum candidate : members) {
            if (!list.empty()) list += ", ";
            // For the operators this gives "IOS_Global = 1, Android_Global = 2", so the message
            // shows both accepted spellings.
            list += std::string(EnumName(candidate)) + " = " + std::to_string(static_cast<int>(candidate));
        }
        return list;
    }

private:
    std::filesystem::path _file;
};

std::string ReadWholeFile(const std::filesystem::path& path) {
    std::error_code ec;
    // The error_code overloads do not throw, so a path that cannot be examined also ends in a
    // SettingsError.
    if (!std::filesystem::is_regular_file(path, ec)) {
        throw SettingsError(path, "", std::filesystem::exists(path, ec) ? "is not a regular file" : "not found");
    }
    // Binary mode keeps the bytes as stored, so the offsets in parse errors match the file even
    // where text mode would convert line ends.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw SettingsError(path, "", "cannot be opened");
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad()) throw SettingsError(path, "", "cannot be read");
    return std::move(content).str();
}

void ParseDocument(const std::filesystem::path& path, std::string_view text, rapidjson::Document& document) {
    // Counts the bytes hidden from the parser; the error position below has to add them back.
    size_t skipped = 0;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") skipped = 3;  // editors on some systems write a BOM
    // The parser reads a NUL byte as the end of the text; JSON never holds one raw.
    if (text.find('\0') != std::string_view::npos) throw SettingsError(path, "", "not valid JSON: holds a NUL byte");
    // The iterative parser keeps its state on the heap, so deeply nested input does not use up the
    // call stack.
    document.Parse<rapidjson::kParseIterativeFlag>(text.data() + skipped, text.size() - skipped);
    if (document.HasParseError()) {
        // The parser counts from behind the BOM, so the skipped bytes are added to get an offset
        // into the file. The limit keeps the loop below within the text.
        const size_t offset = std::min(skipped + document.GetErrorOffset(), text.size());
        size_t line = 1;
        size_t lineStart = 0;
        for (size_t i = 0; i < offset; ++i) {
            if (text[i] == '\n') {
                ++line;
                lineStart = i + 1;
            }
        }
        const size_t column = offset - lineStart + 1;
        throw SettingsError(path, "",
                            "not valid JSON at line " + std::to_string(line) + ", column " + std::to_string(column) +
                                " (offset " + std::to_string(offset) +
                                "): " + rapidjson::GetParseError_En(document.GetParseError()));
    }
    // RapidJSON accepts any value as the root, but member lookup works only on an object.
    if (!document.IsObject()) throw SettingsError(path, "", "must hold a JSON object, not " + TypeName(document));
}

}  // namespace

// The base class is initialised before the members, so the message is composed while `file` and
// `member` still hold their values; only then are they moved.
SettingsError::SettingsError(std::filesystem::path file, std::string member, const std::string& problem)
    : std::runtime_error(ComposeMessage(file, member, problem)), _file(std::move(file)), _member(std::move(member)) {}

// S3Address, VerifyKey (or its variable), LoginServers, serverType and opid are required; the
// other members may be left out. An omitted member that belongs to Settings sets its field to the
// default or to empty text and does not keep an earlier value. Root members with unknown names are
// ignored.
LoadedSettings LoadSettingsFile(const std::filesystem::path& path) {
    const std::string text = ReadWholeFile(path);
    rapidjson::Document document;
    ParseDocument(path, text, document);
    const Reader reader(path);
    const rapidjson::Value& root = document;

    const std::string s3Address = reader.Address(reader.Require(root, "S3Address"), "S3Address");

    std::string verifyKey;
    if (auto fromEnvironment = Environment(kVerifyKeyVariable)) {
        // The message for a bad variable names the variable, so that nobody looks for the mistake
        // in the file.
        verifyKey = *fromEnvironment;
        if (!IsVerifyKey(verifyKey)) {
            reader.Fail(std::string("VerifyKey (from ") + kVerifyKeyVariable + ")", "must be 32 letters or digits");
        }
    } else {
        const rapidjson::Value* value = reader.Find(root, "VerifyKey");
        if (value == nullptr) {
            reader.Fail("VerifyKey", std::string("is missing (and ") + kVerifyKeyVariable + " is not set)");
        }
        verifyKey = reader.String(*value, "VerifyKey");
        if (!IsVerifyKey(verifyKey)) reader.Fail("VerifyKey", "must be 32 letters or digits");
    }

    const rapidjson::Value& servers = reader.Require(root, "LoginServers");
    if (!servers.IsObject()) reader.Fail("LoginServers", "must be an object, not " + TypeName(servers));
    std::map<ServerType, std::string> loginServers;
    for (const auto& member : servers.GetObject()) {
        std::string name(member.name.GetString(), member.name.GetStringLength());
        auto type = ServerTypeFromName(name);
        if (!type) reader.Fail("LoginServers." + name, "is no server type name");
        // A server type listed twice keeps the later address.
        loginServers[*type] = reader.Address(member.value, "LoginServers." + name);
    }
    // Unknown names were refused above; this loop refuses gaps. A file without LOCAL fails with
    // "LoginServers.LOCAL" as the member.
    for (ServerType type : kAllServerTypes) {
        if (!loginServers.contains(type)) reader.Fail("LoginServers." + std::string(EnumName(type)), "is missing");
    }

    std::map<OPID, std::vector<std::string>> appStoreUrls;
    if (const rapidjson::Value* urls = reader.Find(root, "AppStoreUrls")) {
        if (!urls->IsObject()) reader.Fail("AppStoreUrls", "must be an object, not " + TypeName(*urls));
        for (const auto& member : urls->GetObject()) {
            std::string name(member.name.GetString(), member.name.GetStringLength());
            std::string memberPath = "AppStoreUrls." + name;
            auto opid = OpidFromName(name);
            if (!opid) reader.Fail(memberPath, "is no operator name");
            if (!member.value.IsArray())
                reader.Fail(memberPath, "must be an array of strings, not " + TypeName(member.value));
            // The entry is made even for an empty array. An operator listed twice gets the strings
            // of both arrays, in file order.
            std::vector<std::string>& entries = appStoreUrls[*opid];
            for (rapidjson::SizeType i = 0; i < member.value.Size(); ++i) {
                // The index goes into the path, so a bad second link is reported as
                // AppStoreUrls.IOS_Global[1].
                entries.push_back(reader.String(member.value[i], memberPath + "[" + std::to_string(i) + "]"));
            }
        }
    }

    LoadedSettings loaded;
    loaded.apkSetting.serverType =
        reader.EnumValue(reader.Require(root, "serverType"), "serverType", kAllServerTypes, "server type");
    loaded.apkSetting.opid = reader.EnumValue(reader.Require(root, "opid"), "opid", kAllOpids, "operator");

    int32_t frameRate = 30;
    if (const rapidjson::Value* value = reader.Find(root, "FrameRate")) {
        // IsInt holds only for integers that fit 32 bits, so "30", 30.5 and 3000000000 are refused
        // like 0. It is tested first because GetInt may be called only on such a value.
        if (!value->IsInt() || value->GetInt() <= 0) reader.Fail("FrameRate", "must be a positive integer");
        frameRate = value->GetInt();
    }
    auto volume = [&](const char* name, float fallback) {
        const rapidjson::Value* value = reader.Find(root, name);
        if (value == nullptr) return fallback;
        double number = reader.Number(*value, name);
        // The range is tested before narrowing: 1.00000001 is refused, though as a float it would
        // round to 1. Written as a negation, the test would also refuse NaN.
        if (!(number >= 0.0 && number <= 1.0)) reader.Fail(name, "must lie between 0 and 1");
        return static_cast<float>(number);
    };
    // The fallbacks repeat the initial values in the Settings class, as does the frame rate of 30
    // above. Change both places together.
    const float masterVolume = volume("MasterVolume", 1.0f);
    const float musicVolume = volume("MusicVolume", 0.3f);
    const float sfxVolume = volume("SfxVolume", 0.5f);

    if (const rapidjson::Value* value = reader.Find(root, "LogIntakeAddress")) {
        loaded.logShipping.intakeAddress = reader.String(*value, "LogIntakeAddress");
        // Unlike the addresses read through Reader::Address, this one may be empty; back() needs
        // the test for that first.
        if (!loaded.logShipping.intakeAddress.empty() && loaded.logShipping.intakeAddress.back() == '/') {
            reader.Fail("LogIntakeAddress", "must not end with '/'");
        }
    }
    if (const rapidjson::Value* value = reader.Find(root, "LogTag")) {
        loaded.logShipping.tag = reader.String(*value, "LogTag");
        // Leaving the member out keeps the tag that LoadedSettings starts with; only an explicit
        // empty one is an error.
        if (loaded.logShipping.tag.empty()) reader.Fail("LogTag", "must not be empty");
    }
    // The token is optional, but once given it must have the full GUID form; an empty string in
    // the file is refused too.
    if (auto fromEnvironment = Environment(kCustomerTokenVariable)) {
        loaded.logShipping.customerToken = *fromEnvironment;
        if (!IsLowerGuid(loaded.logShipping.customerToken)) {
            reader.Fail(std::string("customerToken (from ") + kCustomerTokenVariable + ")",
                        "must be a GUID in lower-case 8-4-4-4-12 form");
        }
    } else if (const rapidjson::Value* value = reader.Find(root, "customerToken")) {
        loaded.logShipping.customerToken = reader.String(*value, "customerToken");
        if (!IsLowerGuid(loaded.logShipping.customerToken)) {
            reader.Fail("customerToken", "must be a GUID in lower-case 8-4-4-4-12 form");
        }
    }

    // The content signing key: a PEM file, relative to the settings file. Without one, catalogues are unsigned.
    if (const rapidjson::Value* value = reader.Find(root, "ContentPublicKeyFile")) {
        std::filesystem::path keyFile = reader.String(*value, "ContentPublicKeyFile");
        // With the settings in conf/game.json, "keys/content.pem" means conf/keys/content.pem,
        // whatever the working directory is.
        if (keyFile.is_relative()) keyFile = path.parent_path() / keyFile;
        std::ifstream in(keyFile, std::ios::binary);
        if (!in) reader.Fail("ContentPublicKeyFile", "cannot read " + keyFile.string());
        // The bytes are taken as they are; whether they form a PEM key is not checked here.
        loaded.contentPublicKeyPem.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::string googleWebClientId;
    if (const rapidjson::Value* value = reader.Find(root, "GoogleWebClientId")) {
        googleWebClientId = reader.String(*value, "GoogleWebClientId");
    }
    std::string facebookSecret;
    if (auto fromEnvironment = Environment(kFacebookSecretVariable)) {
        facebookSecret = *fromEnvironment;
        if (!IsFacebookSecret(facebookSecret)) {
            reader.Fail(std::string("FacebookAppSecret (from ") + kFacebookSecretVariable + ")",
                        "must be 27 letters or digits");
        }
    } else if (const rapidjson::Value* value = reader.Find(root, "FacebookAppSecret")) {
        facebookSecret = reader.String(*value, "FacebookAppSecret");
        // An empty string fails here because it is not 27 characters long. To go without the
        // secret, the member has to be left out.
        if (!IsFacebookSecret(facebookSecret)) reader.Fail("FacebookAppSecret", "must be 27 letters or digits");
    }

    // Platform service ids. Only the attribution key is a secret; the ids are checked for shape so a value
    // pasted into the wrong member is caught, and no value is echoed.
    auto shaped = [&](const char* name, size_t length, bool digitsOnly) {
        std::string text;
        if (const rapidjson::Value* value = reader.Find(root, name)) text = reader.String(*value, name);
        // Missing and empty mean the same for these members: not configured, and no error.
        if (text.empty()) return text;
        // For AdsGameId (7, digits only) "1234567" passes, while "123456" fails on length and
        // "123456a" on its last character.
        const bool ok = text.size() == length && std::all_of(text.begin(), text.end(), [&](char c) {
                            return digitsOnly ? (c >= '0' && c <= '9') : IsAsciiAlnum(c);
                        });
        if (!ok)
            reader.Fail(name, "must be " + std::to_string(length) + (digitsOnly ? " digits" : " letters or digits"));
        return text;
    };
    std::string adsGameId = shaped("AdsGameId", 7, true);
    std::string attributionAppId = shaped("AttributionAppId", 10, true);
    std::string inviteTemplate = shaped("InviteLinkTemplateId", 4, false);
    std::string attributionKey;
    if (auto fromEnvironment = Environment(kAttributionKeyVariable)) {
        attributionKey = *fromEnvironment;
        // The same 22-character rule as in the `shaped` call below, repeated because that helper
        // reads only from the file.
        if (attributionKey.size() != 22 || !std::all_of(attributionKey.begin(), attributionKey.end(), IsAsciiAlnum)) {
            reader.Fail(std::string("AttributionDevKey (from ") + kAttributionKeyVariable + ")",
                        "must be 22 letters or digits");
        }
    } else {
        attributionKey = shaped("AttributionDevKey", 22, false);
    }
    std::string servicesAddress;
    // An empty address is refused here; leaving the member out is what keeps the field empty.
    if (const rapidjson::Value* value = reader.Find(root, "ServicesAddress"))
        servicesAddress = reader.Address(*value, "ServicesAddress");

    // The simulated store's receipt key (the dev server checks receipts with the same one).
    if (auto fromEnvironment = Environment(kReceiptKeyVariable)) {
        // No shape is required of this key, from either source.
        loaded.storeReceiptKey = *fromEnvironment;
    } else if (const rapidjson::Value* value = reader.Find(root, "StoreReceiptKey")) {
        loaded.storeReceiptKey = reader.String(*value, "StoreReceiptKey");
    }

    // The checks end above this line. A new check belongs before it, since a failure further down
    // would leave Settings half replaced.
    Settings::AdsGameId = std::move(adsGameId);
    Settings::AttributionAppId = std::move(attributionAppId);
    Settings::InviteLinkTemplateId = std::move(inviteTemplate);
    Settings::AttributionDevKey = std::move(attributionKey);
    Settings::ServicesAddress = std::move(servicesAddress);
    Settings::S3Address = s3Address;
    Settings::GoogleWebClientId = std::move(googleWebClientId);
    Settings::FacebookAppSecret = std::move(facebookSecret);
    Settings::VerifyKey = verifyKey;
    Settings::LoginServers = std::move(loginServers);
    Settings::AppStoreUrls = std::move(appStoreUrls);
    Settings::FrameRate = frameRate;
    Settings::MasterVolume = masterVolume;
    Settings::MusicVolume = musicVolume;
    Settings::SfxVolume = sfxVolume;
    return loaded;
}

}  // namespace host
