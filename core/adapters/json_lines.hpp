#pragma once
// Pieces that every reader of JSON Lines transcripts needs: the duplicate-key check that makes a record
// unreadable, and the recording of each line's shape for the structure fingerprint.

#include "model/structure.hpp"

#include <cstdint>
#include <string_view>
#include <unordered_set>

#include <simdjson.h>

namespace runtally {

/// Whether any key occurs twice in `obj`: which of the two values the source meant cannot be told.
bool has_duplicate_key(simdjson::dom::object obj);

/// Records lines as the kind "event:<kind_key>" with their top-level keys. Lines of one kind nearly always
/// carry the same keys, so the structure is touched only for a key set not met before.
class EventShapes {
public:
    void record(Structure& structure, std::string_view kind_key, simdjson::dom::object obj);

private:
    std::unordered_set<std::uint64_t> seen_;
};

} // namespace runtally
