#pragma once
// Trimming and cutting user-visible texts by Unicode characters, never inside one, trimming ASCII blanks, and
// making outside text valid UTF-8.

#include <cstddef>
#include <string>
#include <string_view>

namespace runtally {

/// Removes Unicode white space (ASCII blanks, no-break and ideographic spaces, ...) from both ends.
std::string_view trim_text(std::string_view text);

/// Removes ASCII white space (blank, tab, line breaks, form feed, vertical tab) from both ends.
std::string_view trim_ascii(std::string_view text);

/// The first `max_chars` characters of UTF-8 `text`.
std::string_view cut_chars(std::string_view text, std::size_t max_chars);

/// trim_text then cut_chars, as an owned string of valid UTF-8 (see valid_utf8) without control characters
/// other than tab (a line break becomes a space): titles and names read from a source.
std::string trim_and_cut(std::string_view text, std::size_t max_chars);

/// `text` safe to write to a terminal: control characters other than line feed and tab, and the characters
/// that reorder text (bidirectional embeddings, overrides and isolates), written as "\u001b" or "\u202e"; malformed
/// UTF-8 as U+FFFD.
std::string terminal_safe(std::string_view text);

/// The last name component of a folder's path ("/Users/a/shop/" and a Windows path ending in "\shop" give "shop"),
/// trimmed and cut to `max_chars` characters of valid UTF-8; empty when the path names no folder.
std::string folder_name(std::string_view path, std::size_t max_chars);

/// `text` with every invalid UTF-8 sequence replaced by U+FFFD. Text from a source's files that nothing has
/// checked (names and values in its databases) goes through this before it reaches JSON or the store.
std::string valid_utf8(std::string_view text);

} // namespace runtally
