#include "metrics/report_format.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace runtally {
namespace {

constexpr long long kLastYear = 262'143;

} // namespace

std::string fixed(double value, int decimals) {
    char buffer[64];
    const int n = std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    if (n >= 0 && static_cast<std::size_t>(n) < sizeof buffer) return std::string(buffer, static_cast<std::size_t>(n));
    // Only huge magnitudes get here.
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), "%.*f", decimals, value);
    big.pop_back();
    return big;
}

std::string format_duration(double ms) {
    const double s = ms / 1000.0;
    const double magnitude = std::fabs(s);
    if (magnitude < 1) return fixed(ms, 0) + " 毫秒";
    if (magnitude < 60) return fixed(s, 1) + " 秒";
    if (magnitude < 3600) return fixed(s / 60, 1) + " 分";
    return fixed(s / 3600, 1) + " 小时";
}

std::string percentage(double part, double whole) { return fixed(part * 100 / whole, 1) + "%"; }

std::string local_time(std::int64_t epoch_ms) {
    // Floor division, so that times before the epoch land in the right second.
    std::int64_t seconds = epoch_ms / 1000;
    if (epoch_ms % 1000 < 0) --seconds;
    const auto t = static_cast<std::time_t>(seconds);
    std::tm parts{};
    if (static_cast<std::int64_t>(t) != seconds || localtime_r(&t, &parts) == nullptr) return "?";
    // Years beyond what a calendar library keeps (about ±262,000) are not dates anyone means.
    const long long year = static_cast<long long>(parts.tm_year) + 1900;
    if (year > kLastYear || year < -kLastYear - 1) return "?";
    char buffer[64];
    const std::size_t n = std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &parts);
    if (n == 0) return "?";
    return std::string(buffer, n);
}

std::string cost_list(const std::map<std::string, double>& cost_by_unit) {
    std::string out;
    for (const auto& [unit, cost] : cost_by_unit) {
        if (!out.empty()) out += "，";
        out += unit + " " + fixed(cost, 2);
    }
    return out;
}

namespace {

// A whole number or decimal, as the reports write them ("-3", "-0.5", "1e3"): a field a spreadsheet reads as a
// value, never as a formula.
bool is_number(std::string_view value) {
    double number = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    return !value.empty() && error == std::errc{} && end == value.data() + value.size();
}

bool is_word_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80;
}

} // namespace

std::string csv_field(std::string_view value) {
    std::string text;
    // A spreadsheet runs a cell that starts with one of these as a formula: a tool named
    // =HYPERLINK("http://…") would be a live link. The quote makes it text.
    if (!value.empty() && std::string_view("=+-@\t\r").find(value.front()) != std::string_view::npos &&
        !is_number(value)) {
        text = "'";
    }
    text += value;
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::string markdown_text(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '\r' || c == '\n') {
            out += ' ';
        } else if (c == '_') {
            // Underscores inside a word ("read_file") emphasise nothing; a run at a word's edge might.
            std::size_t end = i;
            while (end < value.size() && value[end] == '_') ++end;
            const bool inside = i > 0 && end < value.size() && is_word_char(value[i - 1]) && is_word_char(value[end]);
            for (; i < end; ++i) out += inside ? "_" : "\\_";
            --i;
        } else {
            if (std::string_view("\\`*[]<>&|~").find(c) != std::string_view::npos) out += '\\';
            out += c;
        }
    }
    return out;
}

std::string code_span(std::string_view value) {
    std::string text;
    text.reserve(value.size());
    std::size_t run = 0;
    std::size_t longest = 0;
    for (char c : value) {
        run = c == '`' ? run + 1 : 0;
        longest = std::max(longest, run);
        text += c == '\r' || c == '\n' ? ' ' : c;
    }
    // A fence longer than any run of backticks inside; a space keeps a backtick at either end apart from it.
    const std::string fence(longest + 1, '`');
    const bool pad = !text.empty() && (text.front() == '`' || text.back() == '`');
    return fence + (pad ? " " : "") + text + (pad ? " " : "") + fence;
}

} // namespace runtally
