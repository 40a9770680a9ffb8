#pragma once
// Lenient readers for values in the source applications' JSON: the sources are inconsistent about whether
// flags and numbers are written as JSON values or as texts.

#include <cstdint>
#include <optional>
#include <string_view>

#include <simdjson.h>

namespace runtally {

/// true/false as such; a number is true when not zero; a text is true when, trimmed and lower-cased, it is
/// "1", "yes" or "true" (false otherwise); null and anything else are absent.
std::optional<bool> read_flag(simdjson::dom::element value);

/// A number as it is; a text holding a decimal number (white space around it allowed) as that number;
/// everything else absent.
std::optional<double> read_number(simdjson::dom::element value);

/// A decimal number written as text, white space around it allowed.
std::optional<double> parse_decimal(std::string_view text);

/// A number of milliseconds as a whole number: truncated, not-a-number as 0, held at the int64 limits.
std::int64_t whole_ms(double value);

/// A text field read strictly: a JSON text, or null (absent). Any other type makes the record unreadable,
/// which the outer optional reports as nothing.
std::optional<std::optional<std::string_view>> read_text(simdjson::dom::element value);

} // namespace runtally
