#include "adapters/json_lines.hpp"

#include "adapters/lenient.hpp"
#include "model/text.hpp"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace runtally {

namespace {

// Sorting makes a hostile line of many keys cost n log n rather than n squared, whatever the keys are.
bool has_duplicate_key_sorted(simdjson::dom::object obj) {
    std::vector<std::string_view> keys;
    keys.reserve(obj.size());
    for (auto field : obj) keys.push_back(field.key);
    std::ranges::sort(keys);
    return std::ranges::adjacent_find(keys) != keys.end();
}

} // namespace

// Objects are small, so comparing each key with the ones before is cheapest. The first keys go to
// uninitialised storage (clearing it for every line cost more than the check) and are compared by length
// first; an object with more keys than that has them sorted instead.
bool has_duplicate_key(simdjson::dom::object obj) {
    constexpr std::size_t kSmall = 32;
    const char* data[kSmall];
    std::size_t size[kSmall];
    std::size_t count = 0;
    for (auto field : obj) {
        if (count == kSmall) return has_duplicate_key_sorted(obj);
        const auto key = field.key;
        for (std::size_t i = 0; i < count; ++i) {
            if (size[i] == key.size() && std::memcmp(data[i], key.data(), key.size()) == 0) return true;
        }
        data[count] = key.data();
        size[count] = key.size();
        ++count;
    }
    return false;
}

void EventShapes::record(Structure& structure, std::string_view kind_key, simdjson::dom::object obj) {
    std::uint64_t signature = std::hash<std::string_view>{}(kind_key);
    for (auto field : obj) signature = signature * 1099511628211ULL ^ std::hash<std::string_view>{}(field.key);
    if (!seen_.insert(signature).second) return;
    std::string kind = "event:";
    kind.append(kind_key);
    auto fields = structure.record(kind);
    for (auto field : obj) fields.add(field.key);
}

std::optional<simdjson::dom::object> line_object(simdjson::dom::parser& parser, std::string_view text,
                                                 Warnings& warnings) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    if (trim_ascii(text).empty()) return std::nullopt;
    simdjson::dom::element root;
    if (parser.parse(text.data(), text.size(), false).get(root) != simdjson::SUCCESS || !root.is_object()) {
        ++warnings.skipped_lines;
        return std::nullopt;
    }
    const simdjson::dom::object obj = root.get_object().value_unsafe();
    if (has_duplicate_key(obj)) {
        ++warnings.skipped_lines;
        return std::nullopt;
    }
    return obj;
}

bool read_object(simdjson::dom::element value, std::optional<simdjson::dom::object>& out) {
    if (value.is_null()) return true;
    if (!value.is_object()) return false;
    const simdjson::dom::object obj = value.get_object().value_unsafe();
    if (has_duplicate_key(obj)) return false;
    out = obj;
    return true;
}

bool read_text_field(simdjson::dom::element value, std::optional<std::string_view>& out) {
    auto text = read_text(value);
    if (!text) return false;
    out = *text;
    return true;
}

} // namespace runtally
