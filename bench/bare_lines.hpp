#pragma once
// The floor of a transcript parse: the same lines, read the same way, parsed by simdjson's DOM parser and
// nothing else.

#include "adapters/line_reader.hpp"
#include "model/records.hpp"

#include <simdjson.h>

#include <cstddef>
#include <span>

namespace runtally {

/// The number of lines of `units` that parse as JSON.
inline std::size_t parse_lines_bare(simdjson::dom::parser& parser, std::span<const SourceRef> units) {
    std::size_t objects = 0;
    for (const auto& unit : units) {
        (void)for_each_line(unit.path, [&](std::string_view line) {
            simdjson::dom::element doc;
            if (parser.parse(line.data(), line.size(), false).get(doc) == simdjson::SUCCESS) ++objects;
        });
    }
    return objects;
}

} // namespace runtally
