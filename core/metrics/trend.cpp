#include "metrics/trend.hpp"

#include "metrics/overview.hpp"
#include "metrics/overview_input.hpp"
#include "model/sums.hpp"

#include <algorithm>
#include <ctime>

namespace runtally {
namespace {

/// A turn's start and its figures as one turn's totals.
struct TrendTurn {
    std::int64_t started_ms = 0;
    TimeTotals figures;
};

constexpr std::string_view kTooLong = "时间范围太长，超出了趋势能画的天数";
// The start of the year 10000: no trend reaches past it, either way from 1970.
constexpr std::int64_t kCalendarLimitMs = 253'402'300'800'000;

std::int64_t floor_seconds(std::int64_t ms) { return ms / 1000 - (ms % 1000 < 0 ? 1 : 0); }

// Local calendar arithmetic goes through mktime, so days across a daylight-saving change stay calendar days.
struct LocalClock {
    TrendStep step;

    /// The local start of the day or hour holding `ms`.
    std::int64_t start_of(std::int64_t ms) const {
        const auto t = static_cast<std::time_t>(floor_seconds(ms));
        std::tm parts{};
        if (localtime_r(&t, &parts) == nullptr) return ms;
        parts.tm_min = 0;
        parts.tm_sec = 0;
        if (step == TrendStep::day) parts.tm_hour = 0;
        parts.tm_isdst = -1;
        return static_cast<std::int64_t>(std::mktime(&parts)) * 1000;
    }

    /// The start of the day or hour after the one starting at `start`.
    std::int64_t next(std::int64_t start) const {
        const auto t = static_cast<std::time_t>(floor_seconds(start));
        std::tm parts{};
        if (localtime_r(&t, &parts) == nullptr) return start + (step == TrendStep::day ? 86'400'000 : 3'600'000);
        if (step == TrendStep::day) {
            parts.tm_mday += 1;
            parts.tm_hour = 0;
        } else {
            parts.tm_hour += 1;
        }
        parts.tm_min = 0;
        parts.tm_sec = 0;
        parts.tm_isdst = -1;
        const std::int64_t next = static_cast<std::int64_t>(std::mktime(&parts)) * 1000;
        // An hour that a daylight-saving change repeats must still move on.
        return next > start ? next : start + 3'600'000;
    }

    std::string label(std::int64_t start) const {
        const auto t = static_cast<std::time_t>(floor_seconds(start));
        std::tm parts{};
        if (localtime_r(&t, &parts) == nullptr) return "?";
        char buffer[32];
        const std::size_t n =
            std::strftime(buffer, sizeof buffer, step == TrendStep::day ? "%Y-%m-%d" : "%Y-%m-%d %H:00", &parts);
        return std::string(buffer, n);
    }
};

} // namespace

Result<std::vector<TrendPoint>> compute_trend(Db& db, const TurnFilter& filter, TrendStep step, std::int64_t now_ms,
                                              TurnCache* cache) {
    std::vector<TrendTurn> turns;
    auto visited = visit_turns(db, filter, cache, [&](const TurnsView& view, const TextPool&) {
        turns.reserve(view.turns.size());
        for (const TurnFigures* row : view.turns) turns.push_back({row->started_ms, totals_of(*row)});
        return Status{};
    });
    if (!visited) return std::unexpected(visited.error());
    std::ranges::sort(turns, {}, &TrendTurn::started_ms);
    const LocalClock clock{step};

    std::optional<std::int64_t> first = filter.since_ms;
    std::optional<std::int64_t> last = filter.until_ms   ? std::optional(sat_sub(*filter.until_ms, 1))
                                       : filter.since_ms ? std::optional(now_ms)
                                                         : std::nullopt;
    if (!turns.empty()) {
        first = std::min(first.value_or(turns.front().started_ms), turns.front().started_ms);
        last = std::max(last.value_or(turns.back().started_ms), turns.back().started_ms);
    }
    std::vector<TrendPoint> points;
    if (!first || !last || *last < *first) return points;
    // Times this far out have no calendar to draw on, and their day arithmetic would overflow.
    if (*first < -kCalendarLimitMs || *last > kCalendarLimitMs)
        return std::unexpected(Error::argument(std::string(kTooLong)));

    // Counted before anything is built, so a window far too long for its step costs nothing.
    const std::int64_t end = clock.next(clock.start_of(*last));
    const std::int64_t rough_step = step == TrendStep::day ? 86'400'000 : 3'600'000;
    if ((end - clock.start_of(*first)) / rough_step > kMaxTrendPoints) {
        return std::unexpected(
            Error::argument(step == TrendStep::day ? std::string(kTooLong) : "时间范围太长，按小时画不下；请按天查看"));
    }

    std::vector<std::int64_t> durations;
    auto turn = turns.begin();
    for (std::int64_t start = clock.start_of(*first); start < end; start = clock.next(start)) {
        const std::int64_t next = clock.next(start);
        TrendPoint& point = points.emplace_back();
        point.start_ms = start;
        point.label = clock.label(start);
        durations.clear();
        for (; turn != turns.end() && turn->started_ms < next; ++turn) {
            durations.push_back(turn->figures.active_ms);
            point.totals += turn->figures;
        }
        if (!durations.empty()) point.p50_turn_ms = distribution_of(durations).p50;
    }
    return points;
}

} // namespace runtally
