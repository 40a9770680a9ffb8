#pragma once
// Date-time texts of the source applications, read as milliseconds since the epoch.

#include <cstdint>
#include <optional>
#include <string_view>

namespace runtally {

/// An RFC 3339 date-time ("2025-06-01T08:30:00.123Z", "2025-06-01t08:30:00+08:00"; the fraction is
/// optional); digits finer than a millisecond are dropped.
std::optional<std::int64_t> parse_rfc3339_ms(std::string_view text);

/// RFC 3339, or else a date-time without offset ("2025-06-01T08:30:00", optional fraction), read as UTC.
std::optional<std::int64_t> parse_timestamp_ms(std::string_view text);

/// The source times believed: from 2000-01-01 to a day past the moment the window is made. A time outside it is
/// a clock fault or a hostile line, and is read as missing so that no figure ever sees it.
class PlausibleTimes {
public:
    static constexpr std::int64_t kEarliestMs = 946'684'800'000; // 2000-01-01T00:00:00Z
    static constexpr std::int64_t kAheadMs = 86'400'000;

    explicit PlausibleTimes(std::int64_t now_ms);
    /// The window as of the wall clock.
    static PlausibleTimes from_clock();

    bool admits(std::int64_t ms) const { return ms >= kEarliestMs && ms <= latest_ms_; }
    std::optional<std::int64_t> admit(std::optional<std::int64_t> ms) const {
        return ms && admits(*ms) ? ms : std::nullopt;
    }

private:
    std::int64_t latest_ms_;
};

} // namespace runtally
