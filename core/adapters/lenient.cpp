/*
 * Reads loosely typed JSON values as numbers, flags and texts. read_flag and read_number first try
 * json_number and turn to a string only when that finds no JSON number; a string number then goes
 * through parse_decimal, which takes the trimmed text whole or not at all. A value that does not
 * fit comes back as an empty optional, so the caller decides what absence means.
 */
#include "adapters/lenient.hpp"

#include "model/text.hpp"

#include <charconv>
#include <cmath>
#include <limits>

namespace runtally {
namespace {

// Folds only `text`, so `lower` must already be in lower case. Bytes outside A-Z are compared
// unchanged.
bool iequals_ascii(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

std::optional<double> json_number(simdjson::dom::element value) {
    // The switch on the type is what makes value_unsafe() valid in each branch. Integers beyond
    // 2^53 may be rounded on the way to double.
    switch (value.type()) {
    case simdjson::dom::element_type::INT64:
        return static_cast<double>(value.get_int64().value_unsafe());
    case simdjson::dom::element_type::UINT64:
        return static_cast<double>(value.get_uint64().value_unsafe());
    case simdjson::dom::element_type::DOUBLE:
        return value.get_double().value_unsafe();
    default:
        return std::nullopt;
    }
}

} // namespace

std::int64_t whole_ms(double value) {
    constexpr double kLimit = 9223372036854775808.0; // 2^63
    if (std::isnan(value)) return 0;
    // Casting a double outside the int64 range is undefined, so both ends are cut off first. 2^63
    // is already one too many, hence >=, while -2^63 still fits, hence <. 1e19 gives the maximum
    // and -1.9 gives -1.
    if (value >= kLimit) return std::numeric_limits<std::int64_t>::max();
    if (value < -kLimit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

std::optional<double> parse_decimal(std::string_view text) {
    text = trim_ascii(text);
    // from_chars does not accept a leading plus, so "+5" is read as "5".
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    // from_chars would also take "inf" and "nan", which are not decimal numbers.
    for (char c : text) {
        const bool allowed = (c >= '0' && c <= '9') || c == '.' || c == '-' || c == 'e' || c == 'E' || c == '+';
        if (!allowed) return std::nullopt;
    }
    double number = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The end check refuses a number followed by more text, such as "12-3"; ec refuses one out of
    // range, such as "1e999".
    if (ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(number)) return std::nullopt;
    return number;
}

std::optional<bool> read_flag(simdjson::dom::element value) {
    if (value.is_bool()) return value.get_bool().value_unsafe();
    if (auto number = json_number(value)) return *number != 0;
    if (value.is_string()) {
        const auto text = trim_ascii(value.get_string().value_unsafe());
        return iequals_ascii(text, "1") || iequals_ascii(text, "yes") || iequals_ascii(text, "true");
    }
    return std::nullopt;
}

std::optional<double> read_number(simdjson::dom::element value) {
    if (auto number = json_number(value)) return number;
    if (value.is_string()) return parse_decimal(value.get_string().value_unsafe());
    return std::nullopt;
}

std::optional<std::optional<std::string_view>> read_text(simdjson::dom::element value) {
    if (value.is_null()) return std::optional<std::string_view>{};
    if (value.is_string()) return std::optional<std::string_view>{value.get_string().value_unsafe()};
    return std::nullopt;
}

} // namespace runtally
