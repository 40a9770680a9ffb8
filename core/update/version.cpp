#include "update/version.hpp"

#include "model/text.hpp"

#include <algorithm>
#include <array>
#include <charconv>

namespace runtally {
namespace {

std::optional<std::uint64_t> parse_part(std::string_view part) {
    if (part.empty() || !std::ranges::all_of(part, [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (ec != std::errc{} || end != part.data() + part.size()) return std::nullopt;
    return value;
}

} // namespace

std::string display_version(std::string_view text) {
    auto trimmed = trim_text(text);
    const auto first = trimmed.find_first_not_of("vV");
    return std::string(first == std::string_view::npos ? std::string_view{} : trimmed.substr(first));
}

std::optional<VersionTriple> parse_version(std::string_view text) {
    const auto shown = display_version(text);
    std::string_view core = shown;
    core = core.substr(0, core.find_first_of("-+"));

    // Parts beyond the third are ignored; a missing minor or patch counts as "0".
    std::array<std::string_view, 3> parts{std::string_view{}, "0", "0"};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const auto dot = core.find('.');
        parts[i] = core.substr(0, dot);
        if (dot == std::string_view::npos) break;
        core.remove_prefix(dot + 1);
    }
    const auto major = parse_part(parts[0]);
    const auto minor = parse_part(parts[1]);
    const auto patch = parse_part(parts[2]);
    if (!major || !minor || !patch) return std::nullopt;
    return VersionTriple{*major, *minor, *patch};
}

bool has_update(std::string_view current, std::string_view latest, bool has_download_url) {
    const auto now = parse_version(current);
    const auto next = parse_version(latest);
    return has_download_url && now && next && *next > *now;
}

} // namespace runtally
