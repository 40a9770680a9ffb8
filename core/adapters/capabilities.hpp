#pragma once
// The coverage answers: what each source application records and how each metric is obtained from it, as
// each adapter describes it (its folder's coverage.cpp), assembled in registry order.

#include "model/json.hpp"
#include "model/values.hpp"

#include <optional>
#include <string>

namespace runtally {

/// The capability entry of one agent for its installed version: {"agent", "applies_to", "app_version", "rows"}.
Json coverage_entry(Agent agent, const std::optional<std::string>& installed_version);

/// The entries of all agents in registry order, each with its installed version. Starts processes.
Json coverage();

/// The leading number of a version text up to its first "." (an optional "+" allowed), or nothing.
std::optional<long long> major_version(std::string_view version);

} // namespace runtally
