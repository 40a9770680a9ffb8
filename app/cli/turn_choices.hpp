#pragma once
// The turns a terminal command asks for, as `runtally report` offers them: a window back from now, the sources,
// and whether subagent sessions count.

#include "model/error.hpp"
#include "model/json.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace runtally::cli {

/// The filter argument of the choices, the window measured back from `now_ms`; an unknown window or source is an
/// argument error.
Result<Json> turn_filter_of(std::string_view since, const std::vector<std::string>& agents, bool subagents,
                            std::int64_t now_ms);

} // namespace runtally::cli
