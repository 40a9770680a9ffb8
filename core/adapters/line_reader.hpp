#pragma once
// Reads a JSON Lines file in chunks, handing each line to a callback as a view that simdjson can parse in
// place: at least SIMDJSON_PADDING readable bytes always follow it. Memory stays at one chunk (or one line,
// when a line is longer, up to the longest line handed on) whatever the file's size.

#include "model/error.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

namespace runtally {

/// The size of the first read; the buffer grows past it only for a longer line.
inline constexpr std::size_t kLineChunk = std::size_t{1} << 20;

/// The longest line handed on. A longer one is passed over and counted, so that one line cannot take memory
/// without bound; real records stay far below it.
inline constexpr std::size_t kMaxLine = std::size_t{64} << 20;

/// Calls `on_line` for every line (without its "\n") of at most `max_line` bytes, and returns how many longer
/// lines were passed over. Fails with an io error when the file cannot be read.
Result<std::int64_t> for_each_line(const std::filesystem::path& path,
                                   const std::function<void(std::string_view)>& on_line,
                                   std::size_t max_line = kMaxLine);

/// Like for_each_line, but stops reading as soon as `on_line` returns false. A reader that expects to stop early
/// passes a smaller `first_read`, so that it does not read a whole chunk of a large file for its first lines.
Result<std::int64_t> for_each_line_while(const std::filesystem::path& path,
                                         const std::function<bool(std::string_view)>& on_line,
                                         std::size_t first_read = kLineChunk, std::size_t max_line = kMaxLine);

} // namespace runtally
