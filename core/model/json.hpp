#pragma once
// Small helpers for writing optional values into result JSON.

#include <cmath>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace runtally {

using Json = nlohmann::ordered_json;

/// A number, or null when it is absent or not finite.
inline Json number_or_null(std::optional<double> value) {
    if (!value || !std::isfinite(*value)) return nullptr;
    return *value;
}

/// A value, or null when absent.
template <class T>
Json value_or_null(const std::optional<T>& value) {
    if (!value) return nullptr;
    return *value;
}

} // namespace runtally
