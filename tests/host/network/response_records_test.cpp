/*
 * Feeds response bodies to the four JSON records and checks what each accepts, refuses and falls
 * back to. FromJson gives back a record, or nothing together with an error text. The first test
 * runs one shared list of broken bodies through each record. The later ones use tables of bodies
 * with the expected fields or the name of the offending member. Together they fix the contract:
 * the top level must be an object, unknown members are ignored, missing ones keep their defaults,
 * and a known member of the wrong type refuses the whole body.
 */
#include "host/network/response_records.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using Network::JsonResponseBindAccount;
using Network::JsonResponseLogin;
using Network::JsonResponseMaintenance;
using Network::JsonResponseVersion;

// Bodies that are no JSON object at all: every record refuses them the same way.
const std::pair<std::string, const char*> kNotAnObject[] = {
    {"", "not valid JSON"},
    {"   ", "not valid JSON"},
    {"{", "not valid JSON"},
    {"{\"Result\": 1,}", "not valid JSON"},
    {"{} {}", "not valid JSON"},
    {"<html><body>502 Bad Gateway</body></html>", "not valid JSON"},
    {std::string("{\"Result\": 1}\0", 14), "not valid JSON"},
    {std::string(200000, '[') + std::string(200000, ']'), "not an object"},
    {"[]", "not an object"},
    {"null", "not an object"},
    {"42", "not an object"},
    {"\"text\"", "not an object"},
};

template <class Record>
void ExpectRefusesNonObjects() {
    // Two bodies are less obvious. The one built with length 14 is a 13-character object plus a
    // zero byte, which must not pass as the end of the text. The 200000 nested brackets are valid
    // JSON, so the parser has to get through that depth and then refuse the array for not being an
    // object.
    for (const auto& [body, reason] : kNotAnObject) {
        std::string error;
        EXPECT_FALSE(Record::FromJson(body, &error)) << body.substr(0, 40);
        EXPECT_NE(error.find(reason), std::string::npos) << body.substr(0, 40) << " gave: " << error;
        EXPECT_FALSE(Record::FromJson(body, nullptr));  // the error text is optional
    }
}

TEST(ResponseRecords, EveryRecordRefusesBodiesThatAreNoObject) {
    ExpectRefusesNonObjects<JsonResponseVersion>();
    ExpectRefusesNonObjects<JsonResponseLogin>();
    ExpectRefusesNonObjects<JsonResponseBindAccount>();
    ExpectRefusesNonObjects<JsonResponseMaintenance>();
}

TEST(JsonResponseVersion, MatchesMembersExactlyAndKeepsDefaults) {
    struct Case {
        std::string body;
        int32_t result;
        int32_t bundle;
        std::string patchUrl;
    };
    // Names match by exact case: "result" and "bundle" are ignored, so Bundle is 3 and not 6. A
    // nested "Result" does not count either. Both ends of the int32 range are accepted, and a
    // leading UTF-8 byte order mark is skipped.
    const Case cases[] = {
        {R"({"Result": 1, "Bundle": 12, "PatchURL": "http://a.invalid/app.apk"})", 1, 12, "http://a.invalid/app.apk"},
        {"{}", 0, 0, ""},
        {R"({"result": 5, "bundle": 6, "PatchUrl": "x", "Bundle": 3})", 0, 3, ""},
        {R"({"Result": -2147483648, "Extra": {"nested": [1, 2, {"Result": 9}]}, "Bundle": 2147483647})", INT32_MIN,
         INT32_MAX, ""},
        {"\xEF\xBB\xBF{\"Result\": 4}", 4, 0, ""},
        {R"({"PatchURL": "caf\u00e9 \"q\""})", 0, 0, "caf\xC3\xA9 \"q\""},
    };
    for (const auto& c : cases) {
        std::string error;
        auto record = JsonResponseVersion::FromJson(c.body, &error);
        ASSERT_TRUE(record) << c.body << ": " << error;
        EXPECT_EQ(record->Result, c.result) << c.body;
        EXPECT_EQ(record->Bundle, c.bundle) << c.body;
        EXPECT_EQ(record->PatchURL, c.patchUrl) << c.body;
    }
}

TEST(ResponseRecords, WrongMemberTypesAreErrorsNamingTheMember) {
    struct Case {
        // A plain function pointer lets one table hold parsers of different record types; the
        // lambdas below capture nothing and so convert to it.
        std::optional<std::string> (*parse)(const std::string&);
        std::string body;
        const char* member;
    };
    // Turns the result round: an accepted body gives an empty optional, a refused one its error
    // text.
    auto version = [](const std::string& body) {
        std::string error;
        return JsonResponseVersion::FromJson(body, &error) ? std::optional<std::string>() : error;
    };
    auto login = [](const std::string& body) {
        std::string error;
        return JsonResponseLogin::FromJson(body, &error) ? std::optional<std::string>() : error;
    };
    auto bind = [](const std::string& body) {
        std::string error;
        return JsonResponseBindAccount::FromJson(body, &error) ? std::optional<std::string>() : error;
    };
    auto maintenance = [](const std::string& body) {
        std::string error;
        return JsonResponseMaintenance::FromJson(body, &error) ? std::optional<std::string>() : error;
    };
    // Numbers are strict: 1.0 is refused although it is whole, and 2147483648 is one above the
    // int32 maximum. An explicit null is an error, unlike a missing member. One bad element
    // refuses the whole list.
    const Case cases[] = {
        {version, R"({"Result": "1"})", "Result"},
        {version, R"({"Result": 1.5})", "Result"},
        {version, R"({"Result": 1.0})", "Result"},
        {version, R"({"Result": 2147483648})", "Result"},
        {version, R"({"Result": null})", "Result"},
        {version, R"({"Bundle": true})", "Bundle"},
        {version, R"({"PatchURL": 3})", "PatchURL"},
        {login, R"({"Result": [1]})", "Result"},
        {bind, R"({"Result": 1, "AuthLoginTypes": 1})", "AuthLoginTypes"},
        {bind, R"({"AuthLoginTypes": [1, "2"]})", "AuthLoginTypes"},
        {bind, R"({"AuthLoginTypes": [1, null]})", "AuthLoginTypes"},
        {bind, R"({"Result": {}, "AuthLoginTypes": [1]})", "Result"},
        {maintenance, R"({"maintenance": 1})", "maintenance"},
        {maintenance, R"({"maintenance": "true"})", "maintenance"},
    };
    for (const auto& c : cases) {
        auto error = c.parse(c.body);
        ASSERT_TRUE(error) << c.body << " was accepted";
        // The name is searched for with its quotes, so a chance occurrence of the bare word is not
        // enough.
        EXPECT_NE(error->find(std::string("\"") + c.member + "\""), std::string::npos) << c.body << " gave: " << *error;
    }
}

TEST(JsonResponseLogin, ReadsResultAndIgnoresTheRest) {
    auto record = JsonResponseLogin::FromJson(R"({"Result": 3, "Token": "abc", "UserId": 77})");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->Result, 3);
}

TEST(JsonResponseBindAccount, ReadsLinkedLoginTypesInOrder) {
    struct Case {
        std::string body;
        int32_t result;
        std::vector<LoginType> types;
    };
    // Order is kept, and a missing list reads as an empty one. The number 7 is kept as its raw
    // value rather than dropped or refused, so users of the list must expect values without a case
    // of their own.
    const Case cases[] = {
        {R"({"Result": 1, "AuthLoginTypes": [1, 3, 99]})",
         1,
         {LoginType::GUEST, LoginType::GOOGLE, LoginType::LOGGED_OUT}},
        {R"({"Result": 0, "AuthLoginTypes": []})", 0, {}},
        {R"({"Result": 2})", 2, {}},
        {R"({"AuthLoginTypes": [5, 2, 7]})", 0, {LoginType::APPLE, LoginType::FACEBOOK, static_cast<LoginType>(7)}},
    };
    for (const auto& c : cases) {
        std::string error;
        auto record = JsonResponseBindAccount::FromJson(c.body, &error);
        ASSERT_TRUE(record) << c.body << ": " << error;
        EXPECT_EQ(record->Result, c.result) << c.body;
        EXPECT_EQ(record->AuthLoginTypes, c.types) << c.body;
    }
}

TEST(JsonResponseMaintenance, ReadsTheFlag) {
    // A key with a capital M is another member, so the flag keeps its default of false, just as
    // with an empty object.
    const std::pair<const char*, bool> cases[] = {
        {R"({"maintenance": true})", true},
        {R"({"maintenance": false, "message": "back soon"})", false},
        {R"({"Maintenance": true})", false},
        {"{}", false},
    };
    for (const auto& [body, expected] : cases) {
        auto record = JsonResponseMaintenance::FromJson(body);
        // Checked first, as a refused body must not be taken for a flag that is false.
        ASSERT_TRUE(record) << body;
        EXPECT_EQ(record->maintenance, expected) << body;
    }
}

}  // namespace
