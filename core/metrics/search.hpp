#pragma once
// Finding tasks and turns over the whole store: words matched against a session's title, group, id and
// benchmark labels and the names of the tools and models its turns used; conditions on turns (a tool, a model,
// failures, waiting, a project); any sort; the total and a page. Empty turns are left out, as the lists do.
//
// Reads only, within the caller's read transaction (one snapshot).

#include "metrics/filter.hpp"
#include "metrics/listings.hpp"
#include "metrics/session_facts.hpp"
#include "metrics/turn_cache.hpp"
#include "metrics/turn_rows.hpp"
#include "sqlite/db.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace runtally {

inline constexpr std::size_t kMaxSearchWords = 16;
inline constexpr std::string_view kTooManyWords = "搜索最多 16 个词";

/// The distinct words of a search, lowercased (ASCII letters); every word must match. More than
/// kMaxSearchWords distinct words are refused with kTooManyWords.
Result<std::vector<std::string>> search_words(std::string_view text);

enum class TaskSort : unsigned char {
    last_active,
    name,
    turns,
    active,
    tool_calls,
    tool_failures,
    model_errors,
    input_tokens,
    cost,
    accounted
};
template <> struct ValueTexts<TaskSort> {
    static constexpr auto texts = texts_by_code<TaskSort>({
        {TaskSort::last_active, "last_active"},
        {TaskSort::name, "name"},
        {TaskSort::turns, "turns"},
        {TaskSort::active, "active"},
        {TaskSort::tool_calls, "tool_calls"},
        {TaskSort::tool_failures, "tool_failures"},
        {TaskSort::model_errors, "model_errors"},
        {TaskSort::input_tokens, "input_tokens"},
        {TaskSort::cost, "cost"},
        {TaskSort::accounted, "accounted"},
    });
};
/// The time sorts follow the share bar's buckets: model time, tool time without the waiting, wrap-up time.
enum class TurnSort : unsigned char {
    started,
    duration,
    steps,
    tool_calls,
    tool_failures,
    input_tokens,
    model_time,
    tool_time,
    wrap_up_time,
    accounted
};
template <> struct ValueTexts<TurnSort> {
    static constexpr auto texts = texts_by_code<TurnSort>({
        {TurnSort::started, "started"},
        {TurnSort::duration, "duration"},
        {TurnSort::steps, "steps"},
        {TurnSort::tool_calls, "tool_calls"},
        {TurnSort::tool_failures, "tool_failures"},
        {TurnSort::input_tokens, "input_tokens"},
        {TurnSort::model_time, "model_time"},
        {TurnSort::tool_time, "tool_time"},
        {TurnSort::wrap_up_time, "wrap_up_time"},
        {TurnSort::accounted, "accounted"},
    });
};

/// The sessions of a project, as the turn list narrows to them: a group's, or the ungrouped ones of one
/// workspace, of none known (a null hash) or of any (no hash asked).
struct ProjectScope {
    std::optional<std::string> group;
    std::optional<std::optional<std::string>> workspace_hash;

    bool admits(const SessionFacts& facts) const;
};

struct TaskSearch {
    std::string query;
    /// Absent: every group; a value: that group's tasks, none for the ungrouped ones.
    std::optional<std::optional<std::string>> group;
    /// Absent: every workspace; a value: the ungrouped tasks of that workspace (none: of no known workspace).
    std::optional<std::optional<std::string>> workspace_hash;
    TaskSort sort = TaskSort::last_active;
    bool descending = true;
    std::int64_t limit = 50;
    std::int64_t offset = 0;
};

struct GroupCount {
    std::optional<std::string> group;
    std::int64_t count = 0;

    bool operator==(const GroupCount&) const = default;
};

struct TaskPage {
    /// Tasks matching the words and the group.
    std::int64_t total = 0;
    /// Tasks matching the words, per group (by name, the ungrouped last), whatever group was asked.
    std::vector<GroupCount> groups;
    std::vector<TaskSummary> rows;
};

struct TurnSearch {
    std::string query;
    std::optional<std::string> tool;
    std::optional<std::string> model;
    /// Turns with a failed tool call or a model error.
    bool failed = false;
    /// Turns that waited for the user.
    bool waiting = false;
    std::optional<ProjectScope> project;
    TurnSort sort = TurnSort::started;
    bool descending = true;
    std::int64_t limit = 50;
    std::int64_t offset = 0;
};

struct TurnPage {
    std::int64_t total = 0;
    std::vector<TurnRow> rows;
};

/// A task's figures over its non-empty admitted turns.
struct TaskTotals {
    std::int64_t session_rowid = 0;
    std::int64_t last_active_ms = 0;
    std::int64_t turns = 0;
    std::int64_t active_ms = 0;
    /// Model + tool + wrap-up time, the total the task's share bar splits.
    std::int64_t accounted_ms = 0;
    std::int64_t interaction_ms = 0;
    std::int64_t tool_calls = 0;
    std::int64_t tool_failures = 0;
    std::int64_t model_errors = 0;
    std::optional<double> input_tokens;
    std::optional<double> cost;
    /// Which of the search words (bit i: word i) its turns' tools and models hold.
    std::uint32_t words = 0;
    /// The lowercased name, filled only to sort by name.
    std::string sort_name;
};

/// Every task with an admitted non-empty turn, by session row id; the turns come from `cache` where there is
/// one, else from the store.
Result<std::unordered_map<std::int64_t, TaskTotals>> fold_tasks(Db& db, const TurnFilter& filter, TurnCache* cache,
                                                                const std::vector<std::string>& words = {});

Result<TaskPage> find_tasks(Db& db, const TurnFilter& filter, const TaskSearch& search, TurnCache* cache = nullptr);
Result<TurnPage> find_turns(Db& db, const TurnFilter& filter, const TurnSearch& search, TurnCache* cache = nullptr);

} // namespace runtally
