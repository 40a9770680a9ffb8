#pragma once
// The small formatting rules every report shares: durations, percentages, local times, cost lists, CSV fields.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace runtally {

/// Written where a value is absent or cannot be computed.
inline constexpr std::string_view kDash = "—";

/// printf-style fixed decimals ("{:.1}"): C's rounding of the binary value.
std::string fixed(double value, int decimals);

/// "999 毫秒", "1.0 秒", "60.0 秒", "1.0 分", "1.0 小时": the unit is chosen before rounding.
std::string format_duration(double ms);

/// "{:.1}%" of part * 100 / whole.
std::string percentage(double part, double whole);

/// The time in the machine's local zone as "%Y-%m-%d %H:%M:%S"; "?" when it cannot be represented.
std::string local_time(std::int64_t epoch_ms);

/// "unit cost" entries in ascending unit order, joined by "，".
std::string cost_list(const std::map<std::string, double>& cost_by_unit);

/// The field as written in a CSV row: quoted (with quotes doubled) only when it holds , " CR or LF; a field
/// that starts with = + - @ tab or CR and is not a number gets a leading ' so no spreadsheet runs it.
std::string csv_field(std::string_view value);

/// A title or name as Markdown text on one line: line breaks become spaces, and the characters that would make
/// markup, HTML or a table cell's end (\ ` * [ ] < > & | ~, and underscores at a word's edge) are escaped.
std::string markdown_text(std::string_view value);

/// `value` as a Markdown code span on one line, fenced so that no backtick inside ends it.
std::string code_span(std::string_view value);

} // namespace runtally
