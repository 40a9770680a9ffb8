#include "adapters/json_lines.hpp"

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace runtally {

// Objects are small, so a linear check is cheapest.
bool has_duplicate_key(simdjson::dom::object obj) {
    std::array<std::string_view, 32> small;
    std::vector<std::string_view> large;
    std::size_t count = 0;
    for (auto field : obj) {
        const auto key = field.key;
        if (count < small.size()) {
            for (std::size_t i = 0; i < count; ++i) {
                if (small[i] == key) return true;
            }
            small[count] = key;
        } else {
            if (large.empty()) large.assign(small.begin(), small.end());
            for (auto seen : large) {
                if (seen == key) return true;
            }
            large.push_back(key);
        }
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
    auto& fields = structure.record(kind);
    for (auto field : obj) {
        if (!fields.contains(field.key)) fields.emplace(field.key);
    }
}

} // namespace runtally
