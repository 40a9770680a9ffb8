#pragma once
// Reads a JSON Lines file in chunks, handing each line to a callback as a view that simdjson can parse in
// place: at least SIMDJSON_PADDING readable bytes always follow it. Memory stays at one chunk (or one line,
// when a line is longer) whatever the file's size.

#include "model/error.hpp"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string_view>

namespace runtally {

/// Calls `on_line` for every line (without its "\n"). Fails with an io error when the file cannot be read.
Status for_each_line(const std::filesystem::path& path, const std::function<void(std::string_view)>& on_line);

/// The size of the first read; the buffer grows past it only for a longer line.
inline constexpr std::size_t kLineChunk = std::size_t{1} << 20;

/// Like for_each_line, but stops reading as soon as `on_line` returns false. A reader that expects to stop early
/// passes a smaller `first_read`, so that it does not read a whole chunk of a large file for its first lines.
Status for_each_line_while(const std::filesystem::path& path, const std::function<bool(std::string_view)>& on_line,
                           std::size_t first_read = kLineChunk);

} // namespace runtally
