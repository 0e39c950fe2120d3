/*
 * Fixes the exact text that the host's formatter gives for composite formats, standard and custom
 * number formats, and plain numbers. Most tests are tables of input and expected text run through
 * FormatText or FormatDefault, so a new rule is usually one more row. Bad formats must throw
 * std::invalid_argument with a telling message, and a seeded random test checks that default texts
 * parse back to the same number.
 */
#include "host/boot/text_format.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

using host::FormatArg;
using host::FormatDefault;
using host::FormatText;

struct FormatCase {
    const char* format;
    std::vector<FormatArg> args;
    const char* expected;
};

// Names the failing row by its format text, since the table loops report the same source line for
// all rows.
std::string Describe(const FormatCase& c) {
    return std::string("format \"") + c.format + "\"";
}

TEST(FormatText, FillsItemsAlignsAndEscapesBraces) {
    // Doubled braces are literal, so "{{0}} is {0}" has one item and gives "{0} is 5". The width
    // is a minimum and never cuts: "abcdef" in width 3 stays whole. The format is applied before
    // the padding, so 3.14159 with "6:F1" becomes "3.1" and then gets three spaces in front.
    const FormatCase cases[] = {
        {"<color={0}>{1}</color>", {"white", "x"}, "<color=white>x</color>"},
        {"{1}{0}{1}", {"a", "b"}, "bab"},
        {"{{0}} is {0}", {5}, "{0} is 5"},
        {"}}{{", {}, "}{"},
        {"no items", {1}, "no items"},
        {"[{0,5}]", {42}, "[   42]"},
        {"[{0,-5}]", {42}, "[42   ]"},
        {"[{0 , 4}]", {"ab"}, "[  ab]"},
        {"[{0,3}]", {"abcdef"}, "[abcdef]"},
        {"[{0,6:F1}]", {3.14159}, "[   3.1]"},
        {"{0} {1} {2}", {true, false, 'c'}, "True False c"},
        {"{0:N2}", {"text ignores formats"}, "text ignores formats"},
        {"{0}", {std::numeric_limits<int64_t>::min()}, "-9223372036854775808"},
        {"{0}", {2.25}, "2.25"},
        {"{0}", {0.1f}, "0.1"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatText(c.format, c.args), c.expected) << Describe(c);
}

// A negative number that rounds to zero loses its sign, so -0.001 with F2 gives "0.00". D counts
// digits without the sign, giving "-007". X shows a negative as 64-bit two's complement. G3 turns
// to an exponent for 12345, whose exponent 4 is not below the precision 3, but keeps 0.000123 in
// plain digits.
TEST(FormatText, StandardNumberFormats) {
    const FormatCase cases[] = {
        // Rounding is half away from zero on the exact binary value: 2.25 and 0.5 are exact ties, 1.005 is
        // slightly below its decimal text and 0.005 slightly above.
        {"{0:F1}", {2.25}, "2.3"},
        {"{0:F0}", {0.5}, "1"},
        {"{0:F0}", {-0.5}, "-1"},
        {"{0:F2}", {1.005}, "1.00"},
        {"{0:N2}", {-0.005}, "-0.01"},
        {"{0:F2}", {-0.001}, "0.00"},
        {"{0:F}", {3.14159}, "3.14"},
        {"{0:F3}", {1}, "1.000"},
        {"{0:F2}", {1.1f}, "1.10"},
        {"{0:F2}", {9.995}, "9.99"},
        {"{0:F1}", {9.96}, "10.0"},
        {"{0:N2}", {1234.5}, "1,234.50"},
        {"{0:N0}", {1234567}, "1,234,567"},
        {"{0:N1}", {-999.96}, "-1,000.0"},
        {"{0:D3}", {7}, "007"},
        {"{0:D3}", {-7}, "-007"},
        {"{0:D}", {0}, "0"},
        {"{0:X}", {255}, "FF"},
        {"{0:x4}", {255}, "00ff"},
        {"{0:X}", {-1}, "FFFFFFFFFFFFFFFF"},
        {"{0:E2}", {12345.678}, "1.23E+004"},
        {"{0:e}", {0.0}, "0.000000e+000"},
        {"{0:E1}", {-0.00096}, "-9.6E-004"},
        {"{0:E0}", {9.5}, "1E+001"},
        {"{0:G3}", {12345.0}, "1.23E+04"},
        {"{0:G3}", {0.000123456}, "0.000123"},
        {"{0:G}", {0.1}, "0.1"},
        {"{0:g}", {1e-7}, "1e-07"},
        {"{0:G}", {123456789}, "123456789"},
        {"{0:R}", {1.0 / 3}, "0.3333333333333333"},
        {"{0:P1}", {0.1234}, "12.3 %"},
        {"{0:P0}", {1}, "100 %"},
        {"{0:F2}", {std::numeric_limits<double>::infinity()}, "Infinity"},
        {"{0:N2}", {std::nan("")}, "NaN"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatText(c.format, c.args), c.expected) << Describe(c);
}

TEST(FormatText, CustomNumberFormats) {
    // Commas after the last digit place divide by 1000 each: "0,," turns 1234567890 into
    // 1234.56789 and prints "1235". Sections are positive, negative and zero, and the negative one
    // gets the magnitude without a sign, so -1.25 gives "(1.3)". The integer places set the
    // mantissa width, so "00.0E+0" writes 12345 as "12.3E+3". Rounding can raise the exponent:
    // 9.99 becomes 10.0 and then "1.0E+1".
    const FormatCase cases[] = {
        {"{0:0.00}", {3.14159}, "3.14"},
        {"{0:0.00}", {2}, "2.00"},
        {"{0:0.00}", {-2.005}, "-2.00"},
        {"{0:00.0}", {3.14159}, "03.1"},
        {"{0:0}", {1234.5}, "1235"},
        {"{0:0.##}", {1.5}, "1.5"},
        {"{0:0.##}", {1.0}, "1"},
        {"{0:#.00}", {0.5}, ".50"},
        {"{0:.00}", {1.5}, "1.50"},
        {"{0:#}", {0}, ""},
        {"{0:#,##0.00}", {1234567.891}, "1,234,567.89"},
        {"{0:#,#}", {-1234}, "-1,234"},
        {"{0:0,,}", {1234567890}, "1235"},
        {"{0:0%}", {0.25}, "25%"},
        {"{0:0.0;(0.0);zero}", {-1.25}, "(1.3)"},
        {"{0:0.0;(0.0);zero}", {0}, "zero"},
        {"{0:0.0;(0.0);zero}", {2}, "2.0"},
        {"{0:0.00E+00}", {12345}, "1.23E+04"},
        {"{0:0.0e0}", {0.000123}, "1.2e-4"},
        {"{0:00.0E+0}", {12345}, "12.3E+3"},
        {"{0:0.0E+0}", {9.99}, "1.0E+1"},
        {"{0:'#'0}", {5}, "#5"},
        {"{0:\\#0}", {5}, "#5"},
        {"{0:0 'MB'}", {12}, "12 MB"},
        {"{0:x0;x0}", {-3}, "x3"},
        {"{0:0.00}", {-std::numeric_limits<double>::infinity()}, "-Infinity"},
        {"{0:#,##0}", {std::nanf("")}, "NaN"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatText(c.format, c.args), c.expected) << Describe(c);
}

TEST(FormatText, RejectsBadFormatsWithClearErrors) {
    struct BadCase {
        const char* format;
        std::vector<FormatArg> args;
        const char* mentions;
    };
    // The rows cover absent arguments, broken item syntax and formats that do not suit the value.
    // A "{" inside a format does not open a nested item, so "{0:N{2}" counts as not closed.
    const BadCase cases[] = {
        {"{1}", {1}, "argument index 1 but 1 argument(s) given"},
        {"{0}", {}, "argument index 0 but 0 argument(s) given"},
        {"value {0", {1}, "not closed"},
        {"value {0:N2", {1}, "not closed"},
        {"{0:N{2}", {1}, "not closed"},
        {"a } b", {}, "'}' without a matching '{'"},
        {"{}", {1}, "without an argument index"},
        {"{x}", {1}, "without an argument index"},
        {"{0,}", {1}, "alignment without a number"},
        {"{0 1}", {1}, "unexpected character"},
        {"{0:D}", {1.5}, "integers only"},
        {"{0:X}", {1.5f}, "integers only"},
        {"{0:Z}", {1}, "unknown standard format"},
        {"{0:F120}", {1.0}, "precision above 99"},
        {"{0:'abc}", {1}, "unterminated quoted text"},
        {"{0,9999999}", {1}, "too large"},
    };
    for (const auto& c : cases) {
        try {
            FormatText(c.format, c.args);
            // ADD_FAILURE lets the loop go on to the remaining rows, where FAIL would leave the
            // test at the first one.
            ADD_FAILURE() << "no error for \"" << c.format << "\"";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos)
                << "\"" << c.format << "\" gave: " << e.what();
        }
    }
}

TEST(FormatDefault, DoublesReadLikeManagedRuntimes) {
    // The text is the shortest one that still identifies the value. Plain digits are used from
    // 0.0001 up to 1e16, and 0.00001 and 1e17 switch to an exponent of at least two digits.
    // Negative zero keeps its sign here, unlike in the F format.
    const std::pair<double, const char*> cases[] = {
        {1.0, "1"},
        {0.5, "0.5"},
        {-2.5, "-2.5"},
        {0.1, "0.1"},
        {1.0 / 3, "0.3333333333333333"},
        {0.0001, "0.0001"},
        {0.00001, "1E-05"},
        {0.000012345, "1.2345E-05"},
        {1e16, "10000000000000000"},
        {1e17, "1E+17"},
        {123456789012345678.0, "1.2345678901234568E+17"},
        {1.5e300, "1.5E+300"},
        {5e-324, "5E-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157E+308"},
        {0.0, "0"},
        {-0.0, "-0"},
        {std::numeric_limits<double>::infinity(), "Infinity"},
        {-std::numeric_limits<double>::infinity(), "-Infinity"},
        {std::nan(""), "NaN"},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(FormatDefault(value), expected);
}

TEST(FormatDefault, FloatsUseTheirOwnShortestDigits) {
    // A float must not be widened to double first, or a third would print the extra digits of the
    // double instead of 0.33333334. 123456789 is stored as 123456792, and 123456790 is the
    // shortest text that still leads back to it.
    const std::pair<float, const char*> cases[] = {
        {0.1f, "0.1"},
        {1.0f / 3, "0.33333334"},
        {16777216.0f, "16777216"},
        {123456789.0f, "123456790"},
        {1e9f, "1E+09"},
        {1e-5f, "1E-05"},
        {std::numeric_limits<float>::max(), "3.4028235E+38"},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(FormatDefault(value), expected);
}

TEST(FormatDefault, EveryTextReadsBackAsTheSameValue) {
    // The fixed seed makes a failure repeatable. Random bit patterns spread over all exponents,
    // including very small and very large values that evenly spaced numbers would miss.
    std::mt19937_64 random(12345);
    for (int i = 0; i < 20000; ++i) {
        double value = std::bit_cast<double>(random());
        // Infinities and NaN are skipped, as NaN never equals itself. This also skips the float
        // check of that round.
        if (!std::isfinite(value)) continue;
        std::string text = FormatDefault(value);
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
        float single = std::bit_cast<float>(static_cast<uint32_t>(random()));
        if (!std::isfinite(single)) continue;
        std::string singleText = FormatDefault(single);
        EXPECT_EQ(std::strtof(singleText.c_str(), nullptr), single) << singleText;
    }
}

}  // namespace
