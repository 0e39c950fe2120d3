/*
 * Checks how an ordered list of form fields is built, searched and encoded as a request body, and
 * how text is escaped for URLs and read back. Encoding joins name=value pairs with & in insertion
 * order and escapes both sides. The escaping is tested byte by byte in both directions, and
 * unescaping is also given input that escaping would not produce.
 */
#include "engine/net/form.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace engine::net {
namespace {

TEST(Form, KeepsInsertionOrder) {
    Form form{{"zeta", "1"}, {"alpha", "2"}};
    form.Add("mid", "3");
    ASSERT_EQ(form.Size(), 3u);
    EXPECT_EQ(form.Fields()[0].first, "zeta");
    EXPECT_EQ(form.Fields()[1].first, "alpha");
    EXPECT_EQ(form.Fields()[2].first, "mid");
    EXPECT_EQ(form.Encode(), "zeta=1&alpha=2&mid=3");
}

TEST(Form, FindAndContains) {
    Form form{{"a", "1"}, {"empty", ""}};
    ASSERT_NE(form.Find("a"), nullptr);
    EXPECT_EQ(*form.Find("a"), "1");
    // An empty value is still a field: Find gives a pointer to an empty string, and null only for
    // a missing key.
    ASSERT_NE(form.Find("empty"), nullptr);
    EXPECT_EQ(*form.Find("empty"), "");
    EXPECT_EQ(form.Find("b"), nullptr);
    EXPECT_TRUE(form.Contains("a"));
    EXPECT_FALSE(form.Contains("A"));  // keys are case-sensitive
}

TEST(Form, DuplicateKeyThrowsWithTheKeyInTheMessage) {
    Form form;
    form.Add("sign", "x");
    try {
        form.Add("sign", "y");
        // Reached only if Add did not throw; FAIL then leaves the test.
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "An item with the same key has already been added. Key: sign");
    }
    // The refused Add must leave the form as it was.
    ASSERT_EQ(form.Size(), 1u);
    EXPECT_EQ(*form.Find("sign"), "x");  // the first value stays
}

TEST(Form, DuplicateKeyInInitializerListThrows) {
    // The extra parentheses keep the macro from splitting its argument at the commas inside the
    // braces.
    EXPECT_THROW((Form{{"k", "1"}, {"k", "2"}}), std::invalid_argument);
}

TEST(Form, EmptyFormEncodesToEmptyBody) {
    Form form;
    EXPECT_TRUE(form.Empty());
    EXPECT_EQ(form.Encode(), "");
}

TEST(Form, EncodesNamesAndValuesAsUtf8) {
    // The sym value holds & and = itself; they must come out as %26 and %3D, or a reader would see
    // another field.
    Form form{{"name", "Zoë"}, {"city", "東京"}, {"two words", "a b"}, {"sym", "a+b&c=d"}, {"empty", ""}};
    EXPECT_EQ(form.Encode(), "name=Zo%C3%AB&city=%E6%9D%B1%E4%BA%AC&two+words=a+b&sym=a%2Bb%26c%3Dd&empty=");
}

struct EscapeCase {
    std::string text;
    std::string escaped;
};

TEST(EscapeUrl, Table) {
    // Every row is used in both directions. The NUL row gives its length because a string made
    // from the bare literal would end at the NUL and be empty. The lone FF byte is not valid
    // UTF-8, so bytes are escaped without checking the encoding.
    const EscapeCase cases[] = {
        {"", ""},
        {"abcXYZ0189", "abcXYZ0189"},
        {"-_.~", "-_.~"},
        {" ", "+"},
        {"a b", "a+b"},
        {"+", "%2B"},
        {"a+b c", "a%2Bb+c"},
        {"%", "%25"},
        {"é", "%C3%A9"},
        {"日本", "%E6%97%A5%E6%9C%AC"},
        {"😀", "%F0%9F%98%80"},
        {"!", "%21"},
        {"*", "%2A"},
        {"'", "%27"},
        {"(", "%28"},
        {")", "%29"},
        {";", "%3B"},
        {":", "%3A"},
        {"@", "%40"},
        {"&", "%26"},
        {"=", "%3D"},
        {"$", "%24"},
        {",", "%2C"},
        {"/", "%2F"},
        {"?", "%3F"},
        {"#", "%23"},
        {"[", "%5B"},
        {"]", "%5D"},
        {"\"", "%22"},
        {"<", "%3C"},
        {">", "%3E"},
        {"\\", "%5C"},
        {"^", "%5E"},
        {"`", "%60"},
        {"{", "%7B"},
        {"|", "%7C"},
        {"}", "%7D"},
        {"\n", "%0A"},
        {"\r", "%0D"},
        {"\t", "%09"},
        {std::string("\0", 1), "%00"},
        {"\x7F", "%7F"},
        {"\xFF", "%FF"},
        {"https://h/p?q=1&r=two words", "https%3A%2F%2Fh%2Fp%3Fq%3D1%26r%3Dtwo+words"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EscapeUrl(c.text), c.escaped) << "text: " << c.text;
        EXPECT_EQ(UnescapeUrl(c.escaped), c.text) << "escaped: " << c.escaped;
    }
}

TEST(UnescapeUrl, AcceptsLowerCaseHexAndPercentTwenty) {
    // Escaping writes upper-case hex and + for a space, but other senders may use these forms.
    EXPECT_EQ(UnescapeUrl("%c3%a9"), "é");
    EXPECT_EQ(UnescapeUrl("a%20b"), "a b");
    EXPECT_EQ(UnescapeUrl("a+b"), "a b");
}

TEST(UnescapeUrl, KeepsMalformedEscapes) {
    EXPECT_EQ(UnescapeUrl("%"), "%");
    EXPECT_EQ(UnescapeUrl("100%"), "100%");
    EXPECT_EQ(UnescapeUrl("%4"), "%4");
    EXPECT_EQ(UnescapeUrl("%zz"), "%zz");
    EXPECT_EQ(UnescapeUrl("%G1x"), "%G1x");
    // The first % is not followed by two hex digits and stays; reading goes on at the very next
    // character, where %41 gives A.
    EXPECT_EQ(UnescapeUrl("%%41"), "%A");
}

TEST(EscapeUrl, RoundTripsEveryByte) {
    std::string all;
    // Includes the zero byte, which the string must carry as ordinary content.
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    const std::string escaped = EscapeUrl(all);
    EXPECT_EQ(escaped.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.~%+"),
              std::string::npos);
    EXPECT_EQ(UnescapeUrl(escaped), all);
}

}  // namespace
}  // namespace engine::net
