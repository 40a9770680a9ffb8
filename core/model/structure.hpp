#pragma once
// What the data of a source looked like: the record kinds met and the fields of each kind.

#include <map>
#include <set>
#include <string>
#include <string_view>

namespace runtally {

struct Structure {
    /// Every record kind met, in byte order.
    std::set<std::string, std::less<>> kinds;
    /// Field names met per kind, in byte order.
    std::map<std::string, std::set<std::string, std::less<>>, std::less<>> fields;

    /// Notes one record of `kind`; the caller adds its fields to the returned set.
    std::set<std::string, std::less<>>& record(std::string_view kind);
    /// Union of kinds and of each kind's fields.
    Structure& merge(const Structure& other);
    bool operator==(const Structure&) const = default;
};

inline std::set<std::string, std::less<>>& Structure::record(std::string_view kind) {
    if (!kinds.contains(kind)) kinds.emplace(kind);
    auto it = fields.find(kind);
    if (it == fields.end()) it = fields.emplace(std::string(kind), std::set<std::string, std::less<>>{}).first;
    return it->second;
}

inline Structure& Structure::merge(const Structure& other) {
    kinds.insert(other.kinds.begin(), other.kinds.end());
    for (const auto& [kind, names] : other.fields) fields[kind].insert(names.begin(), names.end());
    return *this;
}

} // namespace runtally
