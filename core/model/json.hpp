#pragma once
// Small helpers for writing optional values into result JSON.

#include <cmath>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace runtally {

using Json = nlohmann::ordered_json;

/// Compact JSON text. Bytes that are not UTF-8 (outside text that slipped past its reader) become U+FFFD
/// instead of throwing out of a scan or a command.
inline std::string dump_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

/// A number, or null when it is absent or not finite.
inline Json number_or_null(std::optional<double> value) {
    if (!value || !std::isfinite(*value)) return nullptr;
    return *value;
}

/// A value, or null when absent.
template <class T> Json value_or_null(const std::optional<T>& value) {
    if (!value) return nullptr;
    return *value;
}

} // namespace runtally
