#include "metrics/report_format.hpp"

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

std::string csv_field(std::string_view value) {
    if (value.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(value);
    std::string out = "\"";
    for (char c : value) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

} // namespace runtally
