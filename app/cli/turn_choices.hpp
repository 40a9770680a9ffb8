#pragma once
// The turns a terminal command asks for, as `runtally report` offers them: a window back from now, the sources,
// and whether subagent sessions count.

#include "model/error.hpp"
#include "model/json.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace runtally::cli {

inline constexpr std::int64_t kHourMs = 3'600'000;

/// The windows a terminal command offers besides "all", with their lengths.
inline constexpr std::array<std::pair<std::string_view, std::int64_t>, 3> kWindows = {
    {{"24h", 24 * kHourMs}, {"7d", 7 * 24 * kHourMs}, {"30d", 30 * 24 * kHourMs}}};

/// The filter argument of the choices, the window measured back from `now_ms`; an unknown window or source is an
/// argument error.
Result<Json> turn_filter_of(std::string_view since, const std::vector<std::string>& agents, bool subagents,
                            std::int64_t now_ms);

} // namespace runtally::cli
