/*
 * Formats numbers and text into strings from composite formats such as "{0,8:F2}". FormatText
 * scans the format, parses each item's index, alignment and pattern, and passes the argument
 * through ArgText to NumberText, which picks the default, standard or custom number path. These
 * paths turn the value into a Decimal, round and scale it there, and only then write digits.
 * Shortest digits serve the default text, exact digits the patterns that ask for a precision or a
 * layout. Malformed formats throw std::invalid_argument, and nothing here depends on the locale.
 */
#include "host/boot/text_format.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace host {
namespace {

// Precisions and alignments beyond these are mistakes, not layouts; refusing them keeps a bad script
// format from building megabyte strings.
constexpr int kMaxPrecision = 99;
constexpr int kMaxAlignment = 100000;

[[noreturn]] void Fail(std::string what, size_t position) {
    throw std::invalid_argument("format error at position " + std::to_string(position) + ": " + what);
}

[[noreturn]] void FailPattern(std::string_view pattern, std::string what) {
    throw std::invalid_argument("number format \"" + std::string(pattern) + "\": " + what);
}

// A non-negative decimal: value = 0.d1 d2 d3 ... x 10^scale. `digits` has neither leading nor trailing
// zeros; empty digits mean zero. Working on decimal digits keeps every rounding exact and makes scaling by
// powers of ten a shift of `scale`.
struct Decimal {
    std::string digits;
    // Position of the decimal point relative to the digits: 12.5 is "125" with scale 2, and 0.05
    // is "5" with scale -1.
    int scale = 0;
    bool negative = false;

    bool IsZero() const { return digits.empty(); }

    void Normalize() {
        size_t lead = digits.find_first_not_of('0');
        if (lead == std::string::npos) {
            digits.clear();
            scale = 0;
            return;
        }
        digits.erase(0, lead);
        // Each leading zero dropped moves the first digit one place down, so "0050" with scale 3
        // becomes "5" with scale 1, still 5. Dropping trailing zeros leaves the scale alone.
        scale -= static_cast<int>(lead);
        digits.erase(digits.find_last_not_of('0') + 1);
    }

    // Keeps the first `keep` digits, rounding half away from zero.
    void RoundToDigits(int keep) {
        if (keep >= static_cast<int>(digits.size())) return;
        // A negative count means the value is below a tenth of the last kept place, so it can't
        // round up: 0.05 to no fraction digits gives keep -1 and zero. With keep 0 the first digit
        // still decides, so 0.5 becomes 1.
        if (keep < 0) {
            digits.clear();
            scale = 0;
            return;
        }
        bool up = digits[static_cast<size_t>(keep)] >= '5';
        digits.resize(static_cast<size_t>(keep));
        if (up) {
            // The carry turns nines into zeros. 9.96 kept to two digits goes from "99" to "00",
            // then gets a leading 1 and a scale one higher, which makes 10.
            int i = keep - 1;
            while (i >= 0 && digits[static_cast<size_t>(i)] == '9') digits[static_cast<size_t>(i--)] = '0';
            if (i >= 0) {
                ++digits[static_cast<size_t>(i)];
            } else {
                digits.insert(digits.begin(), '1');
                ++scale;
            }
        }
        Normalize();
    }

    void RoundToFraction(int fractionDigits) {
        if (IsZero()) return;
        // The scale counts the digits before the point, so adding the fraction digits gives the
        // total to keep. For values below 0.1 the scale is negative and fewer digits are kept.
        RoundToDigits(scale + fractionDigits);
    }

    // The digits before the decimal point; "" for values below one.
    std::string IntegerDigits() const {
        if (scale <= 0 || IsZero()) return {};
        std::string out = digits.substr(0, std::min(digits.size(), static_cast<size_t>(scale)));
        // Digits carry no trailing zeros, so they are restored here: "12" with scale 4 gives
        // "1200".
        out.append(static_cast<size_t>(scale) - out.size(), '0');
        return out;
    }

    std::string FractionDigits(int count) const {
        std::string out;
        out.reserve(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            // Indexes before the first digit or past the last one read as zero. For 0.05 the scale
            // is -1, so the first place is '0' and the second '5'. This cuts without rounding, so
            // callers round first.
            int index = scale + i;
            bool inside = index >= 0 && index < static_cast<int>(digits.size());
            out += inside ? digits[static_cast<size_t>(index)] : '0';
        }
        return out;
    }
};

// Parses to_chars' scientific output "d.ddde+XX".
Decimal FromScientific(std::string_view text, bool negative) {
    Decimal d;
    d.negative = negative;
    // The text must come from a finite value, since "inf" and "nan" have no exponent to split at;
    // the number paths return NonFiniteText before they get here.
    size_t e = text.find('e');
    for (char c : text.substr(0, e)) {
        if (c != '.') d.digits += c;
    }
    int exponent = 0;
    // from_chars accepts a minus sign but not a plus, so the plus is stepped over.
    std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);
    // d.ddd x 10^e equals 0.dddd x 10^(e+1), which is the form Decimal keeps.
    d.scale = exponent + 1;
    d.Normalize();
    return d;
}

Decimal ShortestDecimal(double value) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific);
    return FromScientific(std::string_view(buffer, static_cast<size_t>(result.ptr - buffer)), std::signbit(value));
}

Decimal ShortestDecimal(float value) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific);
    return FromScientific(std::string_view(buffer, static_cast<size_t>(result.ptr - buffer)), std::signbit(value));
}

// Every digit of the binary value: a double has at most 767 significant decimal digits.
Decimal ExactDecimal(double value) {
    // One digit, the point, 770 further digits and an exponent of at most five characters come to
    // 777, so the buffer is large enough.
    char buffer[800];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific, 770);
    return FromScientific(std::string_view(buffer, static_cast<size_t>(result.ptr - buffer)), std::signbit(value));
}

Decimal IntegerDecimal(int64_t value) {
    Decimal d;
    d.negative = value < 0;
    // Negating in unsigned arithmetic also works for the smallest int64_t, whose magnitude
    // 9223372036854775808 doesn't fit in the signed type.
    uint64_t magnitude = d.negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    d.digits = std::to_string(magnitude);
    d.scale = static_cast<int>(d.digits.size());
    d.Normalize();
    return d;
}

void AppendGrouped(std::string& out, std::string_view integerDigits) {
    for (size_t i = 0; i < integerDigits.size(); ++i) {
        out += integerDigits[i];
        size_t remaining = integerDigits.size() - i - 1;
        // Counting the digits still to come puts the commas from the right: "1234567" gets one
        // after the 1 (six left) and one after the 4 (three left).
        if (remaining > 0 && remaining % 3 == 0) out += ',';
    }
}

void AppendExponent(std::string& out, char letter, int exponent, int minDigits, bool alwaysSign) {
    out += letter;
    if (exponent < 0) {
        out += '-';
    } else if (alwaysSign) {
        out += '+';
    }
    std::string digits = std::to_string(std::abs(exponent));
    // Pads the exponent only: 5 with three digits at least becomes "005".
    if (static_cast<int>(digits.size()) < minDigits) out.append(static_cast<size_t>(minDigits) - digits.size(), '0');
    out += digits;
}

// Fixed notation, optionally grouped; the sign is left to the caller.
std::string FixedText(const Decimal& d, int fractionDigits, bool grouped) {
    std::string integer = d.IntegerDigits();
    // Values below one have no integer digits, yet fixed notation shows a zero before the point.
    if (integer.empty()) integer = "0";
    std::string out;
    if (grouped) {
        AppendGrouped(out, integer);
    } else {
        out = integer;
    }
    if (fractionDigits > 0) {
        out += '.';
        out += d.FractionDigits(fractionDigits);
    }
    return out;
}

// General notation over already rounded digits: plain while the exponent lies in [-4, maxDigits).
std::string GeneralText(const Decimal& d, int maxDigits, char exponentLetter) {
    if (d.IsZero()) return "0";
    // The exponent of scientific notation, one below the scale. 0.0001 has -4 and stays plain;
    // 0.00001 has -5 and becomes "1E-05".
    int exponent = d.scale - 1;
    if (exponent >= -4 && exponent < maxDigits) {
        std::string out = d.IntegerDigits();
        if (out.empty()) out = "0";
        // The digits left after the point, leading zeros included: 0.05 has one digit and scale
        // -1, so two places. For 1200 the result is negative and no point is written.
        int fraction = static_cast<int>(d.digits.size()) - d.scale;
        if (fraction > 0) {
            out += '.';
            out += d.FractionDigits(fraction);
        }
        return out;
    }
    std::string out(1, d.digits[0]);
    if (d.digits.size() > 1) {
        out += '.';
        out.append(d.digits, 1);
    }
    AppendExponent(out, exponentLetter, exponent, 2, true);
    return out;
}

std::string WithSign(const Decimal& d, std::string body) {
    // Must see the rounded decimal: -0.001 under "F2" has become zero by now and prints as "0.00",
    // without a minus.
    if (d.negative && !d.IsZero()) body.insert(body.begin(), '-');
    return body;
}

enum class NumberKind { Integer, Double, Float };

struct Number {
    NumberKind kind;
    int64_t integer = 0;
    double real = 0;  // floats are widened: every float is exactly a double

    Decimal Exact() const { return kind == NumberKind::Integer ? IntegerDecimal(integer) : ExactDecimal(real); }

    // Shortest round-trip digits and the digit count below which general notation stays plain.
    Decimal Shortest(int& plainDigits) const {
        Decimal d;
        switch (kind) {
            case NumberKind::Integer:
                d = IntegerDecimal(integer);
                // The exponent is one below the scale, so integers stay below this limit and never
                // switch to exponent notation.
                plainDigits = std::max(d.scale, 1);
                return d;
            case NumberKind::Double:
                d = ShortestDecimal(real);
                // With a limit of 17, 1e16 is written out in full and 1e17 becomes "1E+17".
                plainDigits = std::max(static_cast<int>(d.digits.size()), 17);
                return d;
            case NumberKind::Float:
                // Narrowed back so that the shortest digits are those of the float; the widened
                // 0.1f would give 0.10000000149011612 instead of 0.1.
                d = ShortestDecimal(static_cast<float>(real));
                plainDigits = std::max(static_cast<int>(d.digits.size()), 9);
                return d;
        }
        return d;
    }

    bool NonFinite() const { return kind != NumberKind::Integer && !std::isfinite(real); }
};

std::string NonFiniteText(double value) {
    if (std::isnan(value)) return "NaN";
    return value < 0 ? "-Infinity" : "Infinity";
}

std::string DefaultNumberText(const Number& n) {
    if (n.NonFinite()) return NonFiniteText(n.real);
    int plainDigits = 0;
    Decimal d = n.Shortest(plainDigits);
    std::string body = GeneralText(d, plainDigits, 'E');
    // Negative zero keeps its sign, as the runtimes whose number text we follow do.
    if (d.negative && (!d.IsZero() || n.kind != NumberKind::Integer)) body.insert(body.begin(), '-');
    return body;
}

std::string HexText(int64_t value, int minDigits, bool upper) {
    static constexpr char kUpper[] = "0123456789ABCDEF";
    static constexpr char kLower[] = "0123456789abcdef";
    const char* alphabet = upper ? kUpper : kLower;
    auto bits = static_cast<uint64_t>(value);  // negatives as two's complement, like the runtimes do
    std::string out;
    // The body runs once even for zero, which therefore gives "0". Digits come out lowest first,
    // hence the insertion at the front.
    do {
        out.insert(out.begin(), alphabet[bits & 0xF]);
        bits >>= 4;
    } while (bits != 0);
    if (static_cast<int>(out.size()) < minDigits) out.insert(0, static_cast<size_t>(minDigits) - out.size(), '0');
    return out;
}

// A standard format is one letter and an optional precision.
bool IsStandardFormat(std::string_view pattern) {
    // Ten characters leave at most nine digits of precision, which fit in an int, so the later
    // std::stoi calls can't go out of range. Longer patterns are treated as custom formats.
    if (pattern.empty() || pattern.size() > 10) return false;
    unsigned char letter = static_cast<unsigned char>(pattern[0]);
    if (!((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z'))) return false;
    for (char c : pattern.substr(1)) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

std::string StandardNumberText(const Number& n, std::string_view pattern) {
    char letter = pattern[0];
    char upper = static_cast<char>(letter >= 'a' ? letter - 'a' + 'A' : letter);
    bool hasPrecision = pattern.size() > 1;
    // -1 stands for no precision: "D" and "X" then pad nothing, and "G" uses the shortest digits.
    int precision = hasPrecision ? std::stoi(std::string(pattern.substr(1))) : -1;

    // Comes before the test for non-finite values, so "D" and "X" refuse every double or float,
    // NaN included.
    if ((upper == 'D' || upper == 'X') && n.kind != NumberKind::Integer) {
        FailPattern(pattern, "applies to integers only");
    }
    if (n.NonFinite() && upper != 'D' && upper != 'X') return NonFiniteText(n.real);

    switch (upper) {
        case 'D': {
            Decimal d = IntegerDecimal(n.integer);
            std::string digits = d.IntegerDigits();
            if (digits.empty()) digits = "0";
            // Padding comes before the sign, so the precision counts digits only: -5 under "D3" is
            // "-005".
            if (static_cast<int>(digits.size()) < precision) {
                digits.insert(0, static_cast<size_t>(precision) - digits.size(), '0');
            }
            return WithSign(d, digits);
        }
        case 'X':
            return HexText(n.integer, precision, letter == 'X');
        case 'F':
        case 'N': {
            int fraction = hasPrecision ? precision : 2;
            Decimal d = n.Exact();
            d.RoundToFraction(fraction);
            return WithSign(d, FixedText(d, fraction, upper == 'N'));
        }
        case 'P': {
            int fraction = hasPrecision ? precision : 2;
            Decimal d = n.Exact();
            // Multiplies by 100 before rounding, so the precision counts places of the percentage:
            // 0.1234 prints as "12.34 %".
            if (!d.IsZero()) d.scale += 2;
            d.RoundToFraction(fraction);
            return WithSign(d, FixedText(d, fraction, true) + " %");
        }
        case 'E': {
            int fraction = hasPrecision ? precision : 6;
            Decimal d = n.Exact();
            // One digit before the point plus the fraction. 12345 under "E2" keeps "123" and gives
            // "1.23E+004".
            d.RoundToDigits(fraction + 1);
            std::string out(1, d.IsZero() ? '0' : d.digits[0]);
            if (fraction > 0) {
                Decimal mantissa = d;
                // Puts the point after the first digit for the mantissa, while d keeps the real
                // scale for the exponent, any carry from rounding included.
                mantissa.scale = 1;
                out += '.';
                out += mantissa.FractionDigits(fraction);
            }
            AppendExponent(out, letter, d.IsZero() ? 0 : d.scale - 1, 3, true);
            return WithSign(d, out);
        }
        case 'G':
        case 'R': {
            char exponentLetter = letter == 'g' ? 'e' : 'E';
            // A precision of 0 counts as none. With a positive one the exact digits are rounded
            // and it is also the limit for plain notation, so 1234.5 under "G3" gives "1.23E+03".
            if (upper == 'R' || precision <= 0) {
                if (exponentLetter == 'E') return DefaultNumberText(n);
                int plainDigits = 0;
                Decimal d = n.Shortest(plainDigits);
                return WithSign(d, GeneralText(d, plainDigits, exponentLetter));
            }
            Decimal d = n.Exact();
            d.RoundToDigits(precision);
            return WithSign(d, GeneralText(d, precision, exponentLetter));
        }
        default:
            FailPattern(pattern, "unknown standard format letter");
    }
}

// ---- custom formats ----

struct CustomSection {
    // A view into the caller's pattern, which must outlive the section.
    std::string_view text;
    int integerPlaces = 0;
    // For "#,##0.0#" there are four integer places with at least one digit, two fraction places
    // with at least one digit, and grouping is on.
    int minIntegerDigits = 0;
    int fractionPlaces = 0;
    int minFractionDigits = 0;
    bool grouped = false;
    int scalingCommas = 0;
    int percents = 0;
    bool scientific = false;
};

// Splits at ";" outside quotes and escapes.
std::vector<std::string_view> SplitSections(std::string_view pattern) {
    std::vector<std::string_view> sections;
    size_t start = 0;
    char quote = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        char c = pattern[i];
        // Within quotes a backslash is plain text and only the same quote character closes.
        // AnalyzeSection and RenderCustom read quotes the same way; if they differed, a ';' or '0'
        // inside quotes could change the layout.
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '\\') {
            ++i;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == ';') {
            sections.push_back(pattern.substr(start, i - start));
            start = i + 1;
        }
    }
    if (quote) FailPattern(pattern, "unterminated quoted text");
    sections.push_back(pattern.substr(start));
    if (sections.size() > 3) FailPattern(pattern, "more than three sections");
    return sections;
}

bool IsDigitPlace(char c) {
    return c == '0' || c == '#';
}

// Length of an exponent marker ("E+00", "e0", "E-0") starting at `i`, or 0 when the letter is literal.
size_t ExponentMarkerLength(std::string_view text, size_t i) {
    size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    size_t zeros = j;
    while (zeros < text.size() && text[zeros] == '0') ++zeros;
    // The length includes the letter, so "E+00" gives 4. A letter with no zero after it is
    // ordinary text.
    return zeros > j ? zeros - i : 0;
}

CustomSection AnalyzeSection(std::string_view text, std::string_view pattern) {
    CustomSection s;
    s.text = text;
    bool afterPoint = false;
    int firstIntegerZero = -1;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\\') {
            ++i;
        } else if (c == '\'' || c == '"') {
            size_t close = text.find(c, i + 1);
            if (close == std::string_view::npos) FailPattern(pattern, "unterminated quoted text");
            i = close;
        } else if (IsDigitPlace(c)) {
            if (afterPoint) {
                ++s.fractionPlaces;
                // Ends up as the position of the last '0', so a '#' before it is required too:
                // "0.0#0" always shows three fraction digits.
                if (c == '0') s.minFractionDigits = s.fractionPlaces;
            } else {
                // From the first '0' on, all integer places are required: "#0#" asks for at least
                // two digits.
                if (c == '0' && firstIntegerZero < 0) firstIntegerZero = s.integerPlaces;
                ++s.integerPlaces;
            }
        } else if (c == '.') {
            afterPoint = true;
        } else if (c == ',' && !afterPoint && s.integerPlaces > 0) {
            // A run of commas followed by another digit place means grouping. Otherwise each comma
            // divides by a thousand, as in "0,,", which shows 12345678 as "12".
            size_t end = i;
            while (end < text.size() && text[end] == ',') ++end;
            if (end < text.size() && IsDigitPlace(text[end])) {
                s.grouped = true;
            } else {
                s.scalingCommas += static_cast<int>(end - i);
            }
            // The loop's own increment then moves to the first character after the run.
            i = end - 1;
        } else if (c == '%') {
            ++s.percents;
        } else if ((c == 'E' || c == 'e') && !s.scientific) {
            size_t length = ExponentMarkerLength(text, i);
            if (length > 0) {
                s.scientific = true;
                i += length - 1;
            }
        }
    }
    s.minIntegerDigits = firstIntegerZero < 0 ? 0 : s.integerPlaces - firstIntegerZero;
    return s;
}

std::string RenderCustom(const CustomSection& s, Decimal d, bool addMinus) {
    // Each percent sign multiplies by 100 and each scaling comma divides by 1000. Zero is left
    // alone because its scale has to stay 0.
    if (!d.IsZero()) d.scale += 2 * s.percents - 3 * s.scalingCommas;
    int exponent = 0;
    if (s.scientific && !d.IsZero()) {
        // Gives the mantissa as many integer digits as the section has places: 12345 under
        // "0.00E+00" gets exponent 4 and mantissa 1.2345, shown as "1.23E+04".
        exponent = d.scale - s.integerPlaces;
        d.scale = s.integerPlaces;
        d.RoundToFraction(s.fractionPlaces);
        if (!d.IsZero() && d.scale > s.integerPlaces) {  // 9.99 rounded up to 10.0
            exponent += d.scale - s.integerPlaces;
            d.scale = s.integerPlaces;
        }
    } else {
        d.RoundToFraction(s.fractionPlaces);
    }

    std::string integer = d.IntegerDigits();
    if (static_cast<int>(integer.size()) < s.minIntegerDigits) {
        integer.insert(0, static_cast<size_t>(s.minIntegerDigits) - integer.size(), '0');
    }
    // Zeros beyond the required places are then trimmed: 1.5 under "0.0#" starts as "50" and keeps
    // "5".
    std::string fraction = d.FractionDigits(s.fractionPlaces);
    while (static_cast<int>(fraction.size()) > s.minFractionDigits && fraction.back() == '0') fraction.pop_back();

    std::string out;
    // Tested after rounding, so a value rounded to zero shows no minus. The sign goes before any
    // literal text of the section.
    if (addMinus && !d.IsZero()) out += '-';
    // Negative when the number has more digits than places, positive when leading places stay
    // empty. 7 under "##0" gives 2, so the first two places write nothing.
    const int offset = s.integerPlaces - static_cast<int>(integer.size());
    auto emitIntegerDigit = [&](int index) {
        out += integer[static_cast<size_t>(index)];
        int remaining = static_cast<int>(integer.size()) - index - 1;
        if (s.grouped && remaining > 0 && remaining % 3 == 0) out += ',';
    };

    bool afterPoint = false;
    bool exponentDone = false;
    int integerPlace = 0;
    int fractionPlace = 0;
    const std::string_view text = s.text;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\\') {
            if (i + 1 < text.size()) out += text[++i];
        } else if (c == '\'' || c == '"') {
            size_t close = text.find(c, i + 1);
            out.append(text.substr(i + 1, close - i - 1));
            i = close;
        } else if (IsDigitPlace(c)) {
            if (afterPoint) {
                if (fractionPlace < static_cast<int>(fraction.size()))
                    out += fraction[static_cast<size_t>(fractionPlace)];
                ++fractionPlace;
            } else {
                // The first place also writes the surplus digits, so none is lost: 12345 under
                // "00" has offset -3, writes 1, 2 and 3 here, then 4 and 5 at the two places.
                if (integerPlace == 0) {
                    for (int k = 0; k < -offset; ++k) emitIntegerDigit(k);
                }
                int index = integerPlace - offset;
                if (index >= 0) emitIntegerDigit(index);
                ++integerPlace;
            }
        } else if (c == '.') {
            if (!afterPoint) {
                // A format without integer places (".00") still shows the integer part of 1.5.
                if (s.integerPlaces == 0) out += integer;
                // The point appears only when fraction digits remain, so 2 under "0.##" is "2".
                if (!fraction.empty()) out += '.';
            }
            afterPoint = true;
        } else if (c == ',') {
            // grouping and scaling markers write nothing themselves
        } else if ((c == 'E' || c == 'e') && !exponentDone && ExponentMarkerLength(text, i) > 0) {
            size_t length = ExponentMarkerLength(text, i);
            bool alwaysSign = text[i + 1] == '+';
            size_t zerosStart = (text[i + 1] == '+' || text[i + 1] == '-') ? i + 2 : i + 1;
            // The number of zeros in the marker is the least number of exponent digits. A plus is
            // written only for a marker with '+'; a minus shows in any case.
            AppendExponent(out, c, exponent, static_cast<int>(i + length - zerosStart), alwaysSign);
            exponentDone = true;
            i += length - 1;
        } else {
            // Percent signs land here as well: their scaling is already done, and the character
            // itself is still shown.
            out += c;
        }
    }
    return out;
}

std::string CustomNumberText(const Number& n, std::string_view pattern) {
    // Split before looking at the value, so an unclosed quote or a fourth section throws even for
    // NaN.
    std::vector<std::string_view> sections = SplitSections(pattern);
    if (n.NonFinite()) return NonFiniteText(n.real);
    Decimal d = n.Exact();
    std::string_view chosen = sections[0];
    bool addMinus = d.negative;
    // The choice rests on the value before rounding: 0.001 under "0.0;-0.0;zero" uses the first
    // section and prints "0.0".
    if (d.IsZero() && sections.size() == 3 && !sections[2].empty()) {
        chosen = sections[2];
        addMinus = false;
    } else if (d.negative && sections.size() >= 2 && !sections[1].empty()) {
        chosen = sections[1];
        // The negative section brings its own marking, so -5 under "0;(0)" is "(5)". If that
        // section is empty, the first one is used with a minus.
        addMinus = false;
    }
    d.negative = false;
    return RenderCustom(AnalyzeSection(chosen, pattern), d, addMinus);
}

std::string NumberText(const Number& n, std::string_view pattern) {
    if (pattern.empty()) return DefaultNumberText(n);
    // A single letter counts as a standard format, so "Q" throws as unknown and is not printed as
    // literal text.
    if (IsStandardFormat(pattern)) {
        if (pattern.size() > 1 && std::stoi(std::string(pattern.substr(1))) > kMaxPrecision) {
            FailPattern(pattern, "precision above " + std::to_string(kMaxPrecision));
        }
        return StandardNumberText(n, pattern);
    }
    return CustomNumberText(n, pattern);
}

std::string ArgText(const FormatArg& arg, std::string_view pattern) {
    return std::visit(
        [&](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, int64_t>) {
                return NumberText(Number{NumberKind::Integer, v, 0}, pattern);
            } else if constexpr (std::is_same_v<T, double>) {
                return NumberText(Number{NumberKind::Double, 0, v}, pattern);
            } else if constexpr (std::is_same_v<T, float>) {
                return NumberText(Number{NumberKind::Float, 0, static_cast<double>(v)}, pattern);
            } else if constexpr (std::is_same_v<T, bool>) {
                // Only numbers look at the pattern; for the other kinds it is ignored, not
                // refused.
                return v ? "True" : "False";
            } else {
                return v;
            }
        },
        arg.value);
}

size_t SkipSpaces(std::string_view text, size_t i) {
    while (i < text.size() && text[i] == ' ') ++i;
    return i;
}

// Reads an unsigned decimal at `i`; returns the position after it, or `i` when there is none.
size_t ReadNumber(std::string_view text, size_t i, int limit, int& value, size_t itemStart) {
    value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        value = value * 10 + (text[i] - '0');
        if (value > limit) Fail("number in format item too large", itemStart);
        ++i;
    }
    return i;
}

}  // namespace

std::string FormatText(std::string_view format, std::span<const FormatArg> args) {
    std::string out;
    out.reserve(format.size() + 16 * args.size());
    size_t i = 0;
    while (i < format.size()) {
        char c = format[i];
        if (c == '}') {
            if (i + 1 < format.size() && format[i + 1] == '}') {
                out += '}';
                i += 2;
                continue;
            }
            Fail("'}' without a matching '{' (write \"}}\" for a brace)", i);
        }
        if (c != '{') {
            out += c;
            ++i;
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '{') {
            out += '{';
            i += 2;
            continue;
        }

        // Errors about the item as a whole report the position of its opening brace.
        const size_t itemStart = i;
        int index = 0;
        size_t p = ReadNumber(format, i + 1, std::numeric_limits<int>::max() / 10, index, itemStart);
        // No digits were read, as in "{}" or "{:F2}"; arguments are not numbered automatically.
        if (p == i + 1) Fail("format item without an argument index", itemStart);
        p = SkipSpaces(format, p);

        int alignment = 0;
        if (p < format.size() && format[p] == ',') {
            p = SkipSpaces(format, p + 1);
            bool left = p < format.size() && format[p] == '-';
            if (left) ++p;
            size_t afterNumber = ReadNumber(format, p, kMaxAlignment, alignment, itemStart);
            if (afterNumber == p) Fail("alignment without a number", itemStart);
            if (alignment > kMaxAlignment) Fail("alignment too large", itemStart);
            // A negative alignment pads on the right: 42 under "{0,-5}" gets three spaces after
            // it, under "{0,5}" three before it.
            if (left) alignment = -alignment;
            p = SkipSpaces(format, afterNumber);
        }

        std::string_view pattern;
        if (p < format.size() && format[p] == ':') {
            // The pattern ends at the first brace, so it can't contain one, not even in quotes or
            // doubled.
            size_t close = format.find_first_of("{}", p + 1);
            if (close == std::string_view::npos || format[close] == '{') {
                Fail("format item not closed by '}'", itemStart);
            }
            pattern = format.substr(p + 1, close - p - 1);
            p = close;
        }
        if (p >= format.size()) Fail("format item not closed by '}'", itemStart);
        if (format[p] != '}') Fail("unexpected character in format item", p);

        if (index < 0 || static_cast<size_t>(index) >= args.size()) {
            Fail("argument index " + std::to_string(index) + " but " + std::to_string(args.size()) +
                     " argument(s) given",
                 itemStart);
        }
        std::string text = ArgText(args[static_cast<size_t>(index)], pattern);
        // The width is a minimum in bytes: longer text is written whole, and a multi-byte
        // character counts as more than one.
        size_t width = static_cast<size_t>(std::abs(alignment));
        if (text.size() < width && alignment > 0) out.append(width - text.size(), ' ');
        out += text;
        if (text.size() < width && alignment < 0) out.append(width - text.size(), ' ');
        i = p + 1;
    }
    return out;
}

std::string FormatDefault(const FormatArg& arg) {
    return ArgText(arg, {});
}

std::string FormatDefault(double value) {
    return DefaultNumberText(Number{NumberKind::Double, 0, value});
}

std::string FormatDefault(float value) {
    // Widening loses nothing, and the Float kind makes Shortest narrow it again, so 0.1f prints as
    // "0.1".
    return DefaultNumberText(Number{NumberKind::Float, 0, static_cast<double>(value)});
}

}  // namespace host
