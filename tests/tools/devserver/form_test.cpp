// Request signing, form decoding, byte ranges, version rules and byte flipping, without a server.
#include "tools/devserver/form.h"

#include <gtest/gtest.h>

#include "tests/tools/devserver/test_support.h"
#include "tools/devserver/fault.h"
#include "tools/devserver/static_files.h"
#include "tools/devserver/version_rules.h"

namespace devserver {
namespace {

using test::Fields;

// Checks the pure functions behind the server by calling them directly. Signing is compared with a
// separately written reference and with texts spelled out by hand, so that an error shared by
// client and server code would still show. Form decoding, range choice and version rules are run
// through tables of inputs with their expected results, refusals included. FlipBytes is checked
// for giving the same damage whether a body is processed whole or in parts.
TEST(DevServerSignForm, CanonicalTextIsSortedFieldsThenKey) {
    // Written out by hand, so that the reference signer is checked too.
    const Fields form = {{"version", "1.0.3"}, {"opId", "2"}};
    // The fields are sorted by name, joined as name=value with "&", and the key follows directly
    // without a separator. With no fields the text is the key alone.
    EXPECT_EQ(SignForm(form, "K"), test::Md5HexOneShot("opId=2&version=1.0.3K"));
    EXPECT_EQ(SignForm({}, "K"), test::Md5HexOneShot("K"));
}

TEST(DevServerSignForm, AgreesWithIndependentMd5) {
    const std::string key = test::kKey;
    const std::vector<Fields> cases = {
        {{"version", "1.0.3"},
         {"opId", "2"},
         {"device", "d-1"},
         {"loginType", "1"},
         {"bundle", "7"},
         {"loginId", "d-1"}},
        // Byte order: upper case before "_" before lower case; a prefix before its extensions.
        {{"b", "1"}, {"aa", "2"}, {"a", "3"}, {"_", "4"}, {"B", "5"}, {"ab", "6"}},
        // UTF-8 sorts by its bytes, above every ASCII key.
        {{"名前", "プレイヤー"}, {"z", "ünïcødé 😀"}, {"é", "e"}},
        // Separators inside values enter the text as they are.
        {{"q", "a=b&c=d"}, {"r", "&"}, {"s", "="}, {"t", "100%+ "}},
        {{"empty", ""}, {"", "nameless"}},
        {{"token", "0123456789abcdef0123456789abcdef"}, {"targetUserId", "42"}},
    };
    // The forms are given unsorted on purpose, and both signers must arrive at the same order and
    // the same bytes.
    for (const auto& fields : cases) {
        EXPECT_EQ(SignForm(fields, key), test::ReferenceSign(fields, key)) << test::PercentEncode(fields);
    }
}

TEST(DevServerSignForm, VerificationIgnoresTheSignFieldAndNeedsTheKey) {
    const Fields signedForm = test::Signed({{"opId", "2"}, {"version", "1.0.3"}});
    // The form now holds a sign field of its own, which has to be left out when the text is built
    // again; otherwise no signed form could ever verify.
    EXPECT_TRUE(HasValidSignature(signedForm, test::kKey));
    EXPECT_FALSE(HasValidSignature(signedForm, "another key entirely 0000000000"));
    // One value changes from its signed state while the old sign stays, so the check has to fail.
    Fields tampered = signedForm;
    tampered[0].second = "1";
    EXPECT_FALSE(HasValidSignature(tampered, test::kKey));
    EXPECT_FALSE(HasValidSignature({{"opId", "2"}}, test::kKey));  // no sign at all
}

TEST(DevServerParseForm, DecodesAndRejectsAmbiguousForms) {
    struct Case {
        std::string body;
        // No value means that the body is refused, which differs from an empty body: that one is a
        // valid form without fields.
        std::optional<Fields> expected;
    };
    // A pair is split at its first "=", so "a=b=c" gives the value "b=c". A name without "=" has
    // an empty value, empty pieces between "&" are dropped, and "+" is a space. Broken escapes,
    // repeated names and bytes that are not valid UTF-8 refuse the whole form.
    const std::vector<Case> cases = {
        {"a=1&b=2", Fields{{"a", "1"}, {"b", "2"}}},
        {"a=%26%3D&b=+x+", Fields{{"a", "&="}, {"b", " x "}}},
        {"flag&x=", Fields{{"flag", ""}, {"x", ""}}},
        {"a=1&&b=2&", Fields{{"a", "1"}, {"b", "2"}}},
        {"k=%E5%90%8D%e5%89%8d", Fields{{"k", "名前"}}},
        {"a=b=c", Fields{{"a", "b=c"}}},
        {"", Fields{}},
        {"a=%zz", std::nullopt},
        {"a=%2", std::nullopt},
        {"a=1&a=2", std::nullopt},     // duplicate names
        {"a=%FF", std::nullopt},       // not UTF-8
        {"a=%C0%AF", std::nullopt},    // overlong "/"
        {"a=%ED%A0%80", std::nullopt}  // a surrogate
    };
    for (const auto& c : cases) EXPECT_EQ(ParseForm(c.body), c.expected) << c.body;
}

TEST(DevServerParseForm, RoundTripsEncodeForm) {
    const Fields fields = {{"Message", "line 1\nline 2 & more = 100% 😀"}, {"k+y", "~-_."}, {"x", ""}};
    // The encoders may write the same character differently, a space for instance, and ParseForm
    // has to undo both.
    EXPECT_EQ(ParseForm(EncodeForm(fields)), fields);
    EXPECT_EQ(ParseForm(test::PercentEncode(fields)), fields);
}

TEST(DevServerRanges, SingleRangesOfATenByteFile) {
    struct Case {
        std::string header;
        RangeKind kind;
        uint64_t start;
        uint64_t length;
    };
    // The file has bytes 0 to 9. "-4" starts at 10 - 4 = 6, "-20" asks for more than there is and
    // gets all ten bytes but still as a partial answer, and "8-100" ends at 9, which leaves two. A
    // malformed header, a reversed range or another unit is ignored and gives the whole file. A
    // well-formed range without a single byte in the file is unsatisfiable.
    const std::vector<Case> cases = {
        {"", RangeKind::Whole, 0, 10},
        {"bytes=0-3", RangeKind::Partial, 0, 4},
        {"bytes=5-", RangeKind::Partial, 5, 5},
        {"bytes=-4", RangeKind::Partial, 6, 4},
        {"bytes=-20", RangeKind::Partial, 0, 10},
        {"bytes=8-100", RangeKind::Partial, 8, 2},
        {"BYTES= 9-9", RangeKind::Partial, 9, 1},
        {"bytes=10-", RangeKind::Unsatisfiable, 0, 0},
        {"bytes=-0", RangeKind::Unsatisfiable, 0, 0},
        {"bytes=0-1,4-5", RangeKind::Whole, 0, 10},  // several ranges: the whole file instead
        {"items=0-1", RangeKind::Whole, 0, 10},
        {"bytes=5-2", RangeKind::Whole, 0, 10},
        {"bytes=x-", RangeKind::Whole, 0, 10},
    };
    for (const auto& c : cases) {
        const RangeChoice choice = ChooseRange(c.header, 10);
        EXPECT_EQ(choice.kind, c.kind) << c.header;
        // Start and length are compared only where there is something to send.
        if (choice.kind != RangeKind::Unsatisfiable) {
            EXPECT_EQ(choice.start, c.start) << c.header;
            EXPECT_EQ(choice.length, c.length) << c.header;
        }
    }
    // An empty file has no first byte, so even "0-" cannot be met, while a request without a range
    // still gets the empty whole.
    EXPECT_EQ(ChooseRange("bytes=0-", 0).kind, RangeKind::Unsatisfiable);
    EXPECT_EQ(ChooseRange("", 0).kind, RangeKind::Whole);
}

TEST(DevServerVersionRules, ParseRejectsWhatWouldSilentlyMisbehave) {
    // The first rule gives opId as a number and the second leaves out version; parsing turns these
    // into the text "2" and the wildcard "*".
    const auto rules = ParseVersionRules(
        R"([{"version":"1.0.3","opId":2,"Result":2,"Bundle":9,"PatchURL":"http://127.0.0.1/a"},{"raw":"x"}])");
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_EQ(rules[0].opId, "2");
    // The answer holds just the three result members; version and opId only select the rule.
    EXPECT_EQ(rules[0].AnswerBody(), R"({"Result":2,"Bundle":9,"PatchURL":"http://127.0.0.1/a"})");
    EXPECT_EQ(rules[1].version, "*");
    EXPECT_EQ(rules[1].AnswerBody(), "x");
    // Writing the rules out and parsing them again must not change the answer.
    EXPECT_EQ(ParseVersionRules(VersionRulesToJson(rules))[0].AnswerBody(), rules[0].AnswerBody());

    // A misspelled or wrongly typed member is an error, because ignoring "result" in lower case
    // would leave a rule that quietly answers with the default. The top level must be an array and
    // its elements objects.
    for (const char* bad : {"{}", "[1]", R"([{"result":2}])", R"([{"Result":"2"}])", R"([{"raw":3}])", "[", ""}) {
        EXPECT_THROW(ParseVersionRules(bad), std::invalid_argument) << bad;
    }
}

TEST(DevServerFlipBytes, ARangeIsCorruptedLikeTheSameBytesOfTheWholeBody) {
    std::string whole(5000, 'a');
    FlipBytes(whole.data(), whole.size(), 0);
    std::string head(1500, 'a');
    std::string tail(3500, 'a');
    // The body is split at 1500 and the second part is told its offset, so 1500 + 3500 bytes
    // processed apart must equal the 5000 processed together.
    FlipBytes(head.data(), head.size(), 0);
    FlipBytes(tail.data(), tail.size(), 1500);
    EXPECT_EQ(head + tail, whole);
    // Guards against a FlipBytes that does nothing, which would pass the comparison above.
    EXPECT_NE(whole, std::string(5000, 'a'));
    EXPECT_EQ(whole.size(), 5000u);
}

}  // namespace
}  // namespace devserver
