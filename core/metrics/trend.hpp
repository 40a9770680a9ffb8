#pragma once
// Time by day (or by hour) for a filter: each local calendar day's turns, active time and its split, with the
// median turn. A turn belongs to the day (or hour) it started in, so one that crosses midnight counts whole on
// its first day.
//
// Reads only, within the caller's read transaction (one snapshot).

#include "metrics/filter.hpp"
#include "metrics/time_totals.hpp"
#include "metrics/turn_cache.hpp"
#include "sqlite/db.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace runtally {

enum class TrendStep : unsigned char { day, hour };
template <> struct ValueTexts<TrendStep> {
    static constexpr auto texts = texts_by_code<TrendStep>({{TrendStep::day, "day"}, {TrendStep::hour, "hour"}});
};

/// Points of one trend at most; beyond it a window is too long for its step.
inline constexpr std::int64_t kMaxTrendPoints = 20'000;

/// One day or hour, in the local time zone. Days without turns are points too, with zeros and no median.
struct TrendPoint {
    std::int64_t start_ms = 0;
    /// "2026-12-15" for a day, "2026-12-15 14:00" for an hour.
    std::string label;
    TimeTotals totals;
    std::optional<std::int64_t> p50_turn_ms;

    bool operator==(const TrendPoint&) const = default;
};

/// The points from the window's start (the filter's since_ms, else the first turn) to its end (until_ms, else
/// `now_ms` when the window has a start, else the last turn), oldest first; none when no turn is admitted and
/// the window has no start.
/// The turns come from `cache` where there is one, else from the store.
Result<std::vector<TrendPoint>> compute_trend(Db& db, const TurnFilter& filter, TrendStep step, std::int64_t now_ms,
                                              TurnCache* cache = nullptr);

} // namespace runtally
