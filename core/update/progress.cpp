#include "update/progress.hpp"

#include <algorithm>
#include <limits>

namespace runtally {

std::string_view phase_name(UpdatePhase phase) {
    switch (phase) {
    case UpdatePhase::downloading:
        return "downloading";
    case UpdatePhase::verifying:
        return "verifying";
    case UpdatePhase::installing:
        return "installing";
    }
    return "downloading";
}

std::optional<std::uint64_t> progress_percent(std::uint64_t downloaded, std::optional<std::uint64_t> total) {
    if (!total || *total == 0) return std::nullopt;
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t product = downloaded > kMax / 100 ? kMax : downloaded * 100;
    return std::min<std::uint64_t>(100, product / *total);
}

Json to_json(const UpdateProgress& progress) {
    return Json{
        {"phase", phase_name(progress.phase)},
        {"downloaded", progress.downloaded},
        {"total", value_or_null(progress.total)},
        {"percent", value_or_null(progress_percent(progress.downloaded, progress.total))},
    };
}

} // namespace runtally
