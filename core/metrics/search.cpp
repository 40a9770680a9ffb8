#include "metrics/search.hpp"

#include "metrics/overview_input.hpp"
#include "metrics/turn_stats.hpp"
#include "model/sums.hpp"

#include <algorithm>
#include <map>
#include <unordered_map>

namespace runtally {
namespace {

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

/// Each session's lowercased title, group, id and benchmark labels: what a search finds it by besides its turns'
/// tool and model names.
Result<std::unordered_map<std::int64_t, std::string>> read_haystacks(Db& db, const SessionFactsById& facts) {
    std::unordered_map<std::int64_t, std::string> out;
    out.reserve(facts.size());
    for (const auto& [id, f] : facts) {
        out.emplace(id, lowered(f.title.value_or("") + '\n' + f.group.value_or("") + '\n' + f.session_id));
    }
    auto labels = db.cached("SELECT DISTINCT s.id, b.label FROM benchmarks b JOIN sessions s "
                            "ON s.agent = b.agent AND s.session_id = b.session_id");
    if (!labels) return std::unexpected(labels.error());
    auto read = for_each_row(**labels, [&](Stmt& row) -> Status {
        if (auto it = out.find(row.int64(0)); it != out.end()) it->second += '\n' + lowered(row.text(1));
        return {};
    });
    if (!read) return std::unexpected(read.error());
    return out;
}

using WordMask = std::uint32_t;

/// Which words each numbered name (a tool or a model) holds.
std::vector<WordMask> name_masks(const TextPool& names, const std::vector<std::string>& words) {
    std::vector<WordMask> masks(names.size(), 0);
    if (words.empty()) return masks;
    for (std::uint32_t n = 0; n < names.size(); ++n) {
        const std::string name = lowered(names.text(n));
        for (std::size_t w = 0; w < words.size(); ++w) {
            if (name.find(words[w]) != std::string::npos) masks[n] |= WordMask{1} << w;
        }
    }
    return masks;
}

WordMask text_mask(const std::string& haystack, const std::vector<std::string>& words) {
    WordMask mask = 0;
    for (std::size_t w = 0; w < words.size(); ++w) {
        if (haystack.find(words[w]) != std::string::npos) mask |= WordMask{1} << w;
    }
    return mask;
}

/// The words one turn's tools and models hold.
WordMask turn_mask(const TurnsView& view, std::size_t i, const std::vector<WordMask>& masks) {
    WordMask mask = 0;
    for (const ToolRow& row : view.tools[i]) mask |= masks[row.name];
    for (const ModelRow& row : view.models[i]) mask |= masks[row.name];
    return mask;
}

WordMask all_words(std::size_t n) { return n == 0 ? 0 : (n >= 32 ? ~WordMask{0} : (WordMask{1} << n) - 1); }

void add_optional(std::optional<double>& into, const std::optional<double>& value) {
    if (value) into = into.value_or(0) + *value;
}

/// Orders by `key` in the asked direction; ties, and values absent on one side, go most recent first.
template <class Row, class Key, class Tie> void sort_by(std::vector<Row>& rows, Key key, bool descending, Tie tie) {
    std::ranges::stable_sort(rows, [&](const Row& a, const Row& b) {
        const auto ka = key(a);
        const auto kb = key(b);
        if (ka != kb) return descending ? kb < ka : ka < kb;
        return tie(a, b);
    });
}

/// An optional figure sorts as a pair (present, value), so absent ones come last when descending.
std::pair<bool, double> present(const std::optional<double>& v) { return {v.has_value(), v.value_or(0)}; }

void sort_tasks(std::vector<TaskTotals>& tasks, const SessionFactsById& facts, TaskSort sort, bool descending) {
    auto tie = [](const TaskTotals& a, const TaskTotals& b) {
        if (a.last_active_ms != b.last_active_ms) return a.last_active_ms > b.last_active_ms;
        return a.session_rowid > b.session_rowid;
    };
    if (sort == TaskSort::name) {
        // Each name lowered once, not at every comparison.
        for (TaskTotals& t : tasks) {
            if (auto it = facts.find(t.session_rowid); it != facts.end()) {
                t.sort_name = lowered(it->second.title.value_or(it->second.session_id));
            }
        }
    }
    auto name = [](const TaskTotals& t) { return std::string_view(t.sort_name); };
    switch (sort) {
    case TaskSort::last_active:
        return sort_by(
            tasks, [](auto& t) { return t.last_active_ms; }, descending, tie);
    case TaskSort::name:
        return sort_by(tasks, name, descending, tie);
    case TaskSort::turns:
        return sort_by(
            tasks, [](auto& t) { return t.turns; }, descending, tie);
    case TaskSort::active:
        return sort_by(
            tasks, [](auto& t) { return t.active_ms; }, descending, tie);
    case TaskSort::tool_calls:
        return sort_by(
            tasks, [](auto& t) { return t.tool_calls; }, descending, tie);
    case TaskSort::tool_failures:
        return sort_by(
            tasks, [](auto& t) { return t.tool_failures; }, descending, tie);
    case TaskSort::model_errors:
        return sort_by(
            tasks, [](auto& t) { return t.model_errors; }, descending, tie);
    case TaskSort::input_tokens:
        return sort_by(
            tasks, [](auto& t) { return present(t.input_tokens); }, descending, tie);
    case TaskSort::cost:
        return sort_by(
            tasks, [](auto& t) { return present(t.cost); }, descending, tie);
    case TaskSort::accounted:
        return sort_by(
            tasks, [](auto& t) { return t.accounted_ms; }, descending, tie);
    }
}

} // namespace

bool ProjectScope::admits(const SessionFacts& facts) const {
    if (group) return facts.group == group;
    return !facts.group && (!workspace_hash || facts.workspace_hash == *workspace_hash);
}

Result<std::vector<std::string>> search_words(std::string_view text) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n')) ++at;
        std::size_t end = at;
        while (end < text.size() && text[end] != ' ' && text[end] != '\t' && text[end] != '\n') ++end;
        if (end > at) {
            std::string word = lowered(text.substr(at, end - at));
            if (std::ranges::find(words, word) == words.end()) {
                // Every word must match; a word left out would widen the search behind the user's back.
                if (words.size() == kMaxSearchWords)
                    return std::unexpected(Error::argument(std::string(kTooManyWords)));
                words.push_back(std::move(word));
            }
        }
        at = end;
    }
    return words;
}

Result<std::unordered_map<std::int64_t, TaskTotals>> fold_tasks(Db& db, const TurnFilter& filter, TurnCache* cache,
                                                                const std::vector<std::string>& words) {
    std::unordered_map<std::int64_t, TaskTotals> by_session;
    auto visited = visit_turns(db, filter, cache, [&](const TurnsView& view, const TextPool& names) {
        const auto masks = name_masks(names, words);
        for (std::size_t i = 0; i < view.turns.size(); ++i) {
            const TurnFigures& t = *view.turns[i];
            if (is_empty_turn(t)) continue;
            TaskTotals& task = by_session[t.session_rowid];
            task.session_rowid = t.session_rowid;
            task.last_active_ms = std::max(task.last_active_ms, std::max(t.started_ms, t.ended_ms));
            ++task.turns;
            task.active_ms = sat_add(task.active_ms, sat_sub(t.ended_ms, t.started_ms));
            task.accounted_ms = sat_add(task.accounted_ms, t.accounted_ms());
            task.interaction_ms = sat_add(task.interaction_ms, t.interaction_ms);
            task.tool_calls = sat_add(task.tool_calls, t.tool_call_count);
            task.tool_failures = sat_add(task.tool_failures, t.tool_fail_count);
            task.model_errors = sat_add(task.model_errors, t.model_error_count);
            add_optional(task.input_tokens, t.input_tokens);
            add_optional(task.cost, t.cost);
            if (!words.empty()) task.words |= turn_mask(view, i, masks);
        }
        return Status{};
    });
    if (!visited) return std::unexpected(visited.error());
    return by_session;
}

Result<TaskPage> find_tasks(Db& db, const TurnFilter& filter, const TaskSearch& search, TurnCache* cache) {
    auto facts = read_session_facts(db);
    if (!facts) return std::unexpected(facts.error());
    const auto searched = search_words(search.query);
    if (!searched) return std::unexpected(searched.error());
    const auto& words = *searched;
    const WordMask wanted = all_words(words.size());
    std::unordered_map<std::int64_t, std::string> haystacks;
    if (wanted) {
        auto read = read_haystacks(db, *facts);
        if (!read) return std::unexpected(read.error());
        haystacks = std::move(*read);
    }
    auto by_session = fold_tasks(db, filter, cache, words);
    if (!by_session) return std::unexpected(by_session.error());

    TaskPage page;
    std::map<std::optional<std::string>, std::int64_t> per_group;
    std::vector<TaskTotals> matched;
    for (auto& [id, task] : *by_session) {
        auto f = facts->find(id);
        if (f == facts->end()) continue; // the same snapshot: only a session gone since would be missing
        if (wanted && (task.words | text_mask(haystacks[id], words)) != wanted) continue;
        ++per_group[f->second.group];
        if (search.group && *search.group != f->second.group) continue;
        if (search.workspace_hash && !ProjectScope{std::nullopt, search.workspace_hash}.admits(f->second)) continue;
        matched.push_back(task);
    }
    for (const auto& [group, count] : per_group) {
        if (group) page.groups.push_back({group, count});
    }
    if (auto none = per_group.find(std::nullopt); none != per_group.end())
        page.groups.push_back({std::nullopt, none->second});

    sort_tasks(matched, *facts, search.sort, search.descending);
    page.total = std::ssize(matched);
    std::vector<RankedTask> ranked;
    ranked.reserve(matched.size());
    for (const TaskTotals& t : matched) ranked.push_back({t.last_active_ms, t.session_rowid});
    auto rows = list_ranked_tasks(db, filter, ranked, search.limit, search.offset);
    if (!rows) return std::unexpected(rows.error());
    page.rows = std::move(*rows);
    return page;
}

namespace {

struct TurnKey {
    std::int64_t id = 0;
    std::int64_t started_ms = 0;
    std::int64_t duration_ms = 0;
    std::int64_t steps = 0;
    std::int64_t tool_calls = 0;
    std::int64_t tool_failures = 0;
    std::optional<double> input_tokens;
    std::int64_t model_ms = 0;
    std::int64_t tool_work_ms = 0;
    std::int64_t other_ms = 0;
    std::int64_t accounted_ms = 0;
};

void sort_turns(std::vector<TurnKey>& turns, TurnSort sort, bool descending) {
    auto tie = [](const TurnKey& a, const TurnKey& b) {
        if (a.started_ms != b.started_ms) return a.started_ms > b.started_ms;
        return a.id > b.id;
    };
    switch (sort) {
    case TurnSort::started:
        return sort_by(
            turns, [](auto& t) { return std::pair(t.started_ms, t.id); }, descending, tie);
    case TurnSort::duration:
        return sort_by(
            turns, [](auto& t) { return t.duration_ms; }, descending, tie);
    case TurnSort::steps:
        return sort_by(
            turns, [](auto& t) { return t.steps; }, descending, tie);
    case TurnSort::tool_calls:
        return sort_by(
            turns, [](auto& t) { return t.tool_calls; }, descending, tie);
    case TurnSort::tool_failures:
        return sort_by(
            turns, [](auto& t) { return t.tool_failures; }, descending, tie);
    case TurnSort::input_tokens:
        return sort_by(
            turns, [](auto& t) { return present(t.input_tokens); }, descending, tie);
    case TurnSort::model_time:
        return sort_by(
            turns, [](auto& t) { return t.model_ms; }, descending, tie);
    case TurnSort::tool_time:
        return sort_by(
            turns, [](auto& t) { return t.tool_work_ms; }, descending, tie);
    case TurnSort::wrap_up_time:
        return sort_by(
            turns, [](auto& t) { return t.other_ms; }, descending, tie);
    case TurnSort::accounted:
        return sort_by(
            turns, [](auto& t) { return t.accounted_ms; }, descending, tie);
    }
}

/// The rows of `ids`, in that order, with their statistics.
Result<std::vector<TurnRow>> load_turns_by_id(Db& db, std::span<const std::int64_t> ids) {
    std::unordered_map<std::int64_t, TurnRow> by_id;
    for (std::size_t start = 0; start < ids.size(); start += kIdBatch) {
        const std::size_t n = std::min(kIdBatch, ids.size() - start);
        auto stmt = db.cached(turn_row_select() + " WHERE t.id IN " + placeholders(n));
        if (!stmt) return std::unexpected(stmt.error());
        ParamBinder binder(**stmt);
        if (auto s = bind_ids(binder, ids.subspan(start, n)); !s) return std::unexpected(s.error());
        std::vector<TurnRow> rows;
        if (auto s = read_turn_rows(**stmt, rows); !s) return std::unexpected(s.error());
        for (TurnRow& row : rows) by_id.emplace(row.id, std::move(row));
    }
    std::vector<TurnRow> out;
    out.reserve(ids.size());
    for (std::int64_t id : ids) {
        if (auto it = by_id.find(id); it != by_id.end()) out.push_back(std::move(it->second));
    }
    if (auto s = attach_turn_stats(db, out); !s) return std::unexpected(s.error());
    return out;
}

} // namespace

Result<TurnPage> find_turns(Db& db, const TurnFilter& filter, const TurnSearch& search, TurnCache* cache) {
    const auto searched = search_words(search.query);
    if (!searched) return std::unexpected(searched.error());
    const auto& words = *searched;
    const WordMask wanted = all_words(words.size());
    std::optional<SessionFactsById> facts;
    std::unordered_map<std::int64_t, std::string> haystacks;
    if (wanted || search.project) {
        auto read = read_session_facts(db);
        if (!read) return std::unexpected(read.error());
        facts = std::move(*read);
    }
    if (wanted) {
        auto read = read_haystacks(db, *facts);
        if (!read) return std::unexpected(read.error());
        haystacks = std::move(*read);
    }

    std::vector<TurnKey> matched;
    auto visited = visit_turns(db, filter, cache, [&](const TurnsView& view, const TextPool& names) {
        const auto masks = name_masks(names, words);
        // A name the store has never seen matches no turn.
        const auto tool = search.tool ? names.find(*search.tool) : std::nullopt;
        const auto model = search.model ? names.find(*search.model) : std::nullopt;
        if ((search.tool && !tool) || (search.model && !model)) return Status{};
        std::unordered_map<std::int64_t, WordMask> session_words;
        for (std::size_t i = 0; i < view.turns.size(); ++i) {
            const TurnFigures& t = *view.turns[i];
            if (is_empty_turn(t)) continue;
            if (search.failed && t.tool_fail_count == 0 && t.model_error_count == 0) continue;
            if (search.waiting && t.interaction_ms <= 0) continue;
            if (tool && std::ranges::none_of(view.tools[i], [&](const ToolRow& r) { return r.name == *tool; }))
                continue;
            if (model && std::ranges::none_of(view.models[i], [&](const ModelRow& r) { return r.name == *model; })) {
                continue;
            }
            if (facts) {
                auto f = facts->find(t.session_rowid);
                if (f == facts->end()) continue;
                if (search.project && !search.project->admits(f->second)) continue;
                if (wanted) {
                    auto [at, added] = session_words.try_emplace(t.session_rowid, 0);
                    if (added) at->second = text_mask(haystacks[t.session_rowid], words);
                    if ((at->second | turn_mask(view, i, masks)) != wanted) continue;
                }
            }
            matched.push_back({.id = t.id,
                               .started_ms = t.started_ms,
                               .duration_ms = sat_sub(t.ended_ms, t.started_ms),
                               .steps = t.step_count,
                               .tool_calls = t.tool_call_count,
                               .tool_failures = t.tool_fail_count,
                               .input_tokens = t.input_tokens,
                               .model_ms = t.model_ms,
                               .tool_work_ms = std::max<std::int64_t>(0, sat_sub(t.tool_ms, t.interaction_ms)),
                               .other_ms = t.other_ms,
                               .accounted_ms = t.accounted_ms()});
        }
        return Status{};
    });
    if (!visited) return std::unexpected(visited.error());

    sort_turns(matched, search.sort, search.descending);
    TurnPage page;
    page.total = std::ssize(matched);
    const std::int64_t first = std::clamp<std::int64_t>(search.offset, 0, page.total);
    const std::int64_t count = std::clamp<std::int64_t>(search.limit, 0, page.total - first);
    std::vector<std::int64_t> ids;
    ids.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = first; i < first + count; ++i) ids.push_back(matched[static_cast<std::size_t>(i)].id);
    auto rows = load_turns_by_id(db, ids);
    if (!rows) return std::unexpected(rows.error());
    page.rows = std::move(*rows);
    return page;
}

} // namespace runtally
