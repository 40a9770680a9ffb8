#pragma once
// Trimming and cutting user-visible texts by Unicode characters, never inside one.

#include <cstddef>
#include <string>
#include <string_view>

namespace runtally {

/// Removes Unicode white space (ASCII blanks, no-break and ideographic spaces, ...) from both ends.
std::string_view trim_text(std::string_view text);

/// The first `max_chars` characters of UTF-8 `text`.
std::string_view cut_chars(std::string_view text, std::size_t max_chars);

/// trim_text then cut_chars, as an owned string.
std::string trim_and_cut(std::string_view text, std::size_t max_chars);

} // namespace runtally
