#pragma once
// Pieces that every reader of JSON Lines transcripts needs: the object on each line, the duplicate-key check that
// makes a record unreadable, optional fields, and the recording of each line's shape for the structure fingerprint.

#include "model/structure.hpp"
#include "model/usage.hpp"

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_set>

#include <simdjson.h>

namespace runtally {

/// Whether any key occurs twice in `obj`: which of the two values the source meant cannot be told.
bool has_duplicate_key(simdjson::dom::object obj);

/// The object on one line, a leading byte-order mark dropped. Nothing for a blank line; nothing, counted in
/// skipped_lines, for a line that is no JSON object or repeats a key. The object lives until the parser's next use.
std::optional<simdjson::dom::object> line_object(simdjson::dom::parser& parser, std::string_view text,
                                                 Warnings& warnings);

/// An optional object field: null is absent; anything but an object, or an object that repeats a key, is false.
bool read_object(simdjson::dom::element value, std::optional<simdjson::dom::object>& out);

/// An optional text field: null is absent; anything but text is false.
bool read_text_field(simdjson::dom::element value, std::optional<std::string_view>& out);

/// Records lines as the kind "event:<kind_key>" with their top-level keys. Lines of one kind nearly always
/// carry the same keys, so the structure is touched only for a key set not met before.
class EventShapes {
public:
    void record(Structure& structure, std::string_view kind_key, simdjson::dom::object obj);

private:
    std::unordered_set<std::uint64_t> seen_;
};

} // namespace runtally
