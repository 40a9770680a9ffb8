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

} // namespace runtally
