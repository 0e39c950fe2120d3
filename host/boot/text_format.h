#pragma once
// Composite formatting for log lines and script texts: "{0}", "{1,-8}", "{0:N2}", "{{" and "}}".
//
// Item syntax: "{" index ["," alignment] [":" format] "}". A positive alignment pads on the left, a negative
// one on the right. Numbers use the invariant culture ("." decimal point, "," group separator) and round
// half away from zero on the exact binary value; a value that rounds to zero shows no minus sign.
//
// Number formats:
//   standard  D[n] (integers only), E[n]/e[n], F[n], G[n], N[n], P[n], R, X[n]/x[n] (integers only);
//   custom    "0" and "#" digit places, "." decimal point, "," grouping (between digits) or scaling by
//             1000 (before the point), "%" (x100), "E+0"-style exponents, 'quoted' and \escaped literals,
//             and up to three ";"-separated sections (positive; negative; zero).
// Strings and booleans ignore a format; booleans read "True" and "False".
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace host {

template <class T>
concept IntegerArgument = std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>;
template <class T>
concept EnumArgument = std::is_enum_v<T>;

struct FormatArg {
    using Value = std::variant<int64_t, double, float, std::string, bool>;

    FormatArg(bool v) : value(v) {}
    FormatArg(char c) : value(std::string(1, c)) {}
    template <IntegerArgument T>
    FormatArg(T v) : value(static_cast<int64_t>(v)) {}
    template <EnumArgument T>
    FormatArg(T v) : value(static_cast<int64_t>(v)) {}
    FormatArg(float v) : value(v) {}
    FormatArg(double v) : value(v) {}
    FormatArg(std::string v) : value(std::move(v)) {}
    FormatArg(std::string_view v) : value(std::string(v)) {}
    FormatArg(const char* v) : value(std::string(v)) {}

    Value value;
};

// What the variadic log operations accept as an argument.
template <class T>
concept FormatArgument = std::is_constructible_v<FormatArg, const T&>;

// Throws std::invalid_argument naming the position for an index beyond `args`, an unclosed or stray
// brace, a malformed item, or a format that does not apply to the argument (for example D on a double).
std::string FormatText(std::string_view format, std::span<const FormatArg> args);

// The same with the arguments listed: FormatText("{0:F2} of {1}", 1.5, "x").
template <FormatArgument... Args>
    // An array of FormatArg would convert to bool: such a list goes to the span form instead.
    requires(sizeof...(Args) > 0 &&
             (!std::is_same_v<std::remove_cv_t<std::remove_extent_t<Args>>, FormatArg> && ...))
std::string FormatText(std::string_view format, const Args&... args) {
    const FormatArg list[] = {FormatArg(args)...};
    return FormatText(format, std::span<const FormatArg>(list));
}

// One argument as "{0}" would write it.
std::string FormatDefault(const FormatArg& arg);

// The shortest text that reads back as the same value, in the style of managed runtimes' default number
// text: plain digits while the decimal exponent lies in [-4, P) and otherwise "d.dddE+XX" (at least two
// exponent digits), where P is the larger of the digit count and the type's round-trip digit count
// (17 for doubles, 9 for floats). 1e17 -> "1E+17", 123456789.0f -> "123456790", 1e9f -> "1E+09".
// 1.0 -> "1", 0.5 -> "0.5", 1e-4 -> "0.0001", 1e-5 -> "1E-05", NaN -> "NaN", infinities -> "Infinity" and
// "-Infinity", negative zero -> "-0".
std::string FormatDefault(double value);
std::string FormatDefault(float value);

}  // namespace host
