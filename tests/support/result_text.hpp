#pragma once
// Turns an outcome into one comparable text, so that a table row can expect success or a message alike.

#include "model/error.hpp"

#include <string>

namespace runtally::testing {

/// The error's message, or "" on success.
template <class T> std::string error_text(const std::expected<T, Error>& result) {
    return result.has_value() ? std::string() : result.error().message;
}

} // namespace runtally::testing
