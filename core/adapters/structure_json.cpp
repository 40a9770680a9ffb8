/*
 * Turns a Structure, the kinds a source held and the field names met in each, into JSON and back,
 * and compares two of them. The digest hashes the dumped JSON, so whatever to_json writes decides
 * which structures count as equal. fingerprint_report brings the parts together: it works out once
 * what the seen structure adds to the baseline, then gives that both as JSON and as text lines,
 * beside the digests of both sides.
 */
#include "adapters/structure_json.hpp"

#include "model/hash.hpp"

namespace runtally {
namespace {

constexpr std::string_view kUnreadable = "结构指纹读不出来: ";
constexpr std::string_view kEventPrefix = "event:";
constexpr std::string_view kTablePrefix = "table:";

// What the names of a kind are called: a table's columns, an event's fields.
const char* field_noun(std::string_view kind) { return kind.starts_with(kTablePrefix) ? "列" : "字段"; }

// Drops one known prefix: "event:message:user" becomes "message:user". A kind with neither prefix
// comes back whole. The result is a view into the argument's text, so it must not outlive it.
std::string_view without_prefix(std::string_view kind) {
    for (auto prefix : {kEventPrefix, kTablePrefix}) {
        if (kind.starts_with(prefix)) return kind.substr(prefix.size());
    }
    return kind;
}

template <class Range> std::string join(const Range& names, std::string_view separator) {
    std::string out;
    for (const auto& name : names) {
        if (!out.empty()) out.append(separator);
        out.append(name);
    }
    return out;
}

} // namespace

Json to_json(const Structure& structure) {
    Json fields = Json::object();
    for (const auto& [kind, names] : structure.fields) fields[kind] = Json(names);
    Json out{{"kinds", Json(structure.kinds)}, {"fields", std::move(fields)}};
    // Written only when set, so the fingerprints of ordinary data keep their form and digests.
    if (!structure.crowded.empty()) out["crowded"] = Json(structure.crowded);
    if (structure.more_kinds) out["more_kinds"] = true;
    return out;
}

// kinds and fields are required, and one wrongly typed item in them fails the whole read. crowded
// and more_kinds are optional, and a wrong type there is passed over.
Result<Structure> structure_from_json(std::string_view text) {
    auto fail = [](std::string_view why) {
        return std::unexpected(Error::text(std::string(kUnreadable) + std::string(why)));
    };
    auto json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded()) return fail("不是有效的 JSON");
    if (!json.is_object()) return fail("顶层不是对象");
    auto kinds = json.find("kinds");
    auto fields = json.find("fields");
    if (kinds == json.end() || !kinds->is_array()) return fail("缺少 kinds 数组");
    if (fields == json.end() || !fields->is_object()) return fail("缺少 fields 对象");
    // Read through the same bounds as a scan, so a fingerprint saved before there were any shrinks back to them.
    Structure structure;
    for (const auto& kind : *kinds) {
        if (!kind.is_string()) return fail("kinds 里有不是文本的项");
        structure.record(kind.get<std::string_view>());
    }
    for (const auto& [kind, names] : fields->items()) {
        if (!names.is_array()) return fail("fields." + kind + " 不是数组");
        auto recorder = structure.record(kind);
        for (const auto& name : names) {
            if (!name.is_string()) return fail("fields." + kind + " 里有不是文本的项");
            recorder.add(name.get<std::string_view>());
        }
    }
    // Has to follow the loop over fields, since a mark is kept only for a kind that
    // structure.fields holds by now.
    if (auto crowded = json.find("crowded"); crowded != json.end() && crowded->is_array()) {
        for (const auto& kind : *crowded) {
            if (kind.is_string() && structure.fields.contains(kind.get<std::string_view>())) {
                structure.crowded.insert(kind.get<std::string>());
            }
        }
    }
    // Only ever sets the flag, so a missing or false value leaves what the recording above
    // decided.
    if (auto more = json.find("more_kinds"); more != json.end() && more->is_boolean() && more->get<bool>()) {
        structure.more_kinds = true;
    }
    return structure;
}

std::string structure_digest(const Structure& structure) { return short_hash(dump_text(to_json(structure))); }

// Looks one way only: what the baseline has and `seen` lacks is not reported. With event:a holding
// x and y in `seen` but only x in the baseline, the result has no new kind and the one field y
// under event:a.
Structure structure_additions(const Structure& seen, const Structure& baseline) {
    Structure added;
    for (const auto& kind : seen.kinds) {
        if (!baseline.kinds.contains(kind)) added.kinds.insert(kind);
    }
    for (const auto& [kind, names] : seen.fields) {
        const auto known = baseline.fields.find(kind);
        std::set<std::string, std::less<>> gained;
        for (const auto& name : names) {
            // For a kind the baseline lacks altogether, every name counts as gained.
            if (known == baseline.fields.end() || !known->second.contains(name)) gained.insert(name);
        }
        if (!gained.empty()) added.fields.emplace(kind, std::move(gained));
    }
    for (const auto& kind : seen.crowded) {
        if (!baseline.crowded.contains(kind)) added.crowded.insert(kind);
    }
    added.more_kinds = seen.more_kinds && !baseline.more_kinds;
    return added;
}

std::vector<std::string> addition_lines(const Structure& additions, const Structure& baseline) {
    std::vector<std::string> lines;
    // Both lists hold views into the strings of `additions`, which outlives them.
    std::vector<std::string_view> events;
    std::vector<std::string_view> tables;
    for (const auto& kind : additions.kinds) {
        (kind.starts_with(kEventPrefix) ? events : tables).push_back(without_prefix(kind));
    }
    if (!events.empty()) lines.push_back("新的事件类型：" + join(events, "、"));
    if (!tables.empty()) lines.push_back("新的数据表：" + join(tables, "、"));
    for (const auto& [kind, names] : additions.fields) {
        // A new kind is already named in one of the two lines above, so its fields, all of them
        // new, are not listed again.
        if (!baseline.kinds.contains(kind)) continue;
        lines.push_back(std::string(without_prefix(kind)) + " 多了" + field_noun(kind) + " " + join(names, "、"));
    }
    // Unlike gained fields, these lines also appear for kinds that are new.
    for (const auto& kind : additions.crowded) {
        lines.push_back(std::string(without_prefix(kind)) + " 的" + field_noun(kind) + "多于 " +
                        std::to_string(Structure::kMaxFields) + " 个，只记下了其中 " +
                        std::to_string(Structure::kMaxFields) + " 个");
    }
    if (additions.more_kinds) {
        lines.push_back("事件类型和数据表多于 " + std::to_string(Structure::kMaxKinds) + " 种，只记下了其中 " +
                        std::to_string(Structure::kMaxKinds) + " 种");
    }
    return lines;
}

Json fingerprint_report(const FingerprintRow& row) {
    const auto additions = structure_additions(row.seen, row.baseline);
    Json out = Json::object();
    out["app_version"] = value_or_null(row.app_version);
    out["baseline_version"] = value_or_null(row.baseline_version);
    // The two digests can differ while the additions are empty, as when `seen` merely lacks a
    // field the baseline has.
    out["baseline_digest"] = structure_digest(row.baseline);
    out["seen_digest"] = structure_digest(row.seen);
    out["additions"] = to_json(additions);
    out["addition_lines"] = addition_lines(additions, row.baseline);
    out["updated_at_ms"] = row.updated_at_ms;
    return out;
}

} // namespace runtally
