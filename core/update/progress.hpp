#pragma once
// The payload of "runtally://update-progress" events.

#include "model/json.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace runtally {

enum class UpdatePhase : unsigned char { downloading, verifying, installing };

/// One progress event of an installation.
struct UpdateProgress {
    UpdatePhase phase = UpdatePhase::downloading;
    std::uint64_t downloaded = 0;
    std::optional<std::uint64_t> total;
};

/// "downloading", "verifying" or "installing".
std::string_view phase_name(UpdatePhase phase);

/// min(100, downloaded * 100 / total) with the product saturating; nothing when total is absent or 0.
std::optional<std::uint64_t> progress_percent(std::uint64_t downloaded, std::optional<std::uint64_t> total);

/// The event payload: phase, downloaded, total, percent.
Json to_json(const UpdateProgress& progress);

} // namespace runtally
