#pragma once
// Reads a JSON Lines file in chunks, handing each line to a callback as a view that simdjson can parse in
// place: at least SIMDJSON_PADDING readable bytes always follow it. Memory stays at one chunk (or one line,
// when a line is longer) whatever the file's size.

#include "model/error.hpp"

#include <filesystem>
#include <functional>
#include <string_view>

namespace runtally {

/// Calls `on_line` for every line (without its "\n"). Fails with an io error when the file cannot be read.
Status for_each_line(const std::filesystem::path& path, const std::function<void(std::string_view)>& on_line);

/// Like for_each_line, but stops reading as soon as `on_line` returns false.
Status for_each_line_while(const std::filesystem::path& path, const std::function<bool(std::string_view)>& on_line);

} // namespace runtally
