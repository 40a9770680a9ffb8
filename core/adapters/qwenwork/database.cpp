// Reading QwenWork's agents.db, always through a private copy. Sessions come from sub_chats; every assistant
// message whose metadata reports a duration is a finished task and becomes a turn, unless a transcript turn
// already stands for it.

#include "adapters/lenient.hpp"
#include "adapters/private_copy.hpp"
#include "adapters/qwenwork/qwenwork.hpp"
#include "model/hash.hpp"
#include "model/sums.hpp"
#include "model/text.hpp"
#include "model/timestamp.hpp"
#include "turns/turn_builder.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <unordered_map>
#include <variant>

namespace runtally::qwenwork {
namespace {

// The names fill tables_, which later decides whether the required tables and the trajectory log
// exist.
constexpr std::string_view kTablesQuery = R"sql(
    SELECT name
    FROM sqlite_master
    WHERE type = 'table'
    AND name NOT LIKE 'sqlite_%'
    ORDER BY name)sql";

// A malformed ext or a parts element that is no object must not fail the whole database: json_extract raises
// an error on text that is not JSON, so such values are read as NULL.
constexpr std::string_view kSessionsHead = R"sql(
    SELECT s.id,
        s.session_id,
        s.created_at,
        s.updated_at,
        c.worktree_path,
        json_extract(CASE WHEN json_valid(s.ext) THEN s.ext END, '$.contextUsageSnapshot.totalTokens'),
        json_extract(CASE WHEN json_valid(s.ext) THEN s.ext END, '$.contextUsageSnapshot.model'),
        json_extract(CASE WHEN json_valid(s.ext) THEN s.ext END, '$.contextUsageSnapshot.updatedAt'),
        json_extract(CASE WHEN json_valid(s.ext) THEN s.ext END, '$.contextUsageSnapshot.cost.amount'),
        json_extract(CASE WHEN json_valid(s.ext) THEN s.ext END, '$.contextUsageSnapshot.cost.currency'),
        )sql";
// Stands in for the title expression so that the title stays column 10 whether or not titles are
// kept.
constexpr std::string_view kNoTitle = "NULL";
// An empty name counts as none: the sub-chat's own name wins, then the chat's, and NULL remains
// when both are empty or missing.
constexpr std::string_view kTitle = "COALESCE(NULLIF(s.name, ''), NULLIF(c.name, ''))";
// The LEFT JOIN keeps a sub-chat whose chat row is gone; its worktree path is then NULL. The id
// breaks ties in creation time, so the order of sessions is stable.
constexpr std::string_view kSessionsTail = R"sql(
    FROM sub_chats s LEFT JOIN chats c ON c.id = s.chat_id
    ORDER BY s.created_at, s.id)sql";

// task_of reads these columns by position, so both must change together. The duration is only
// tested for NULL here: a negative one or a text still yields a task, and decide_times deals with
// it.
constexpr std::string_view kTasksQuery = R"sql(
    SELECT m.message_id,
        m.sub_chat_id,
        m.sequence,
        m.created_at,
        m.updated_at,
        json_extract(m.metadata, '$.durationMs'),
        json_extract(m.metadata, '$.status'),
        json_extract(m.metadata, '$.resultSubtype'),
        json_extract(m.metadata, '$.modelId')
    FROM messages m
    WHERE m.role = 'assistant'
    AND json_valid(m.metadata)
    AND json_extract(m.metadata, '$.durationMs') IS NOT NULL
    ORDER BY m.created_at, m.rowid)sql";

// Finds the nearest user message before a task. Its sequence becomes the lower bound for counting
// tools and its creation time the likely start of the task.
constexpr std::string_view kPreviousUserQuery = R"sql(
    SELECT sequence,
        created_at
    FROM messages
    WHERE sub_chat_id = ?1
    AND role = 'user'
    AND sequence < ?2
    ORDER BY sequence DESC LIMIT 1)sql";

// Counts tool parts over the assistant messages after the prompt, up to and including the task's
// own message: with the prompt at sequence 4 and the task at 7, messages in 5 to 7 count. Parts
// without a call id or a tool name are left out. Each row is one pair of name and state, so a tool
// can appear in several rows.
constexpr std::string_view kToolsQuery = R"sql(
    SELECT json_extract(CASE WHEN p.type = 'object' THEN p.value END, '$.toolName'),
        json_extract(CASE WHEN p.type = 'object' THEN p.value END, '$.state'),
        COUNT(*)
    FROM messages m, json_each(CASE WHEN json_valid(m.parts) THEN m.parts ELSE '[]' END) p
    WHERE m.sub_chat_id = ?1
    AND m.sequence > ?2
    AND m.sequence <= ?3
    AND m.role = 'assistant'
    AND json_extract(CASE WHEN p.type = 'object' THEN p.value END, '$.toolCallId') IS NOT NULL
    AND json_extract(CASE WHEN p.type = 'object' THEN p.value END, '$.toolName') IS NOT NULL
    GROUP BY 1, 2)sql";

constexpr std::string_view kTrajectoryQuery = R"sql(
    SELECT event_type,
        COUNT(*)
    FROM agent_trajectory_log
    WHERE turn_id = ?1
    GROUP BY 1)sql";

// Whether an index of the table starts with the column.
constexpr std::string_view kLeadingIndexQuery = R"sql(
    SELECT 1
    FROM sqlite_master m, pragma_index_info(m.name) i
    WHERE m.type = 'index'
    AND m.tbl_name = ?1
    AND i.seqno = 0
    AND i.name = ?2
    LIMIT 1)sql";

constexpr std::string_view kTrajectoryTable = "agent_trajectory_log";
// Stored in the parts like a tool name. These calls stay in the turn's totals but are left out
// when a task is compared with a transcript turn.
constexpr std::string_view kThinking = "Thinking";
constexpr std::string_view kFailedState = "output-error";
constexpr std::string_view kModelStep = "assistant_message";
// The least slack, in milliseconds, when a reported duration is checked against message times.
// Above 200 seconds the 5% share in decide_times is larger and takes over.
constexpr std::int64_t kMinTolerance = 10'000;
// A context snapshot must lie further than this from the message's end, in milliseconds, before
// decide_times uses it as another end time.
constexpr std::int64_t kSnapshotGap = 10'000;

// Keys are bound back exactly as they were read, so that SQLite compares them as the app stored them.
using SqlValue = std::variant<std::nullptr_t, std::int64_t, double, std::string>;

// Keeps the storage class, because SQLite can treat the integer 7 and the text '7' as different
// keys. A blob takes the default branch and is kept as text.
SqlValue value_of(const Stmt& row, int col) {
    switch (row.type(col)) {
    case SQLITE_INTEGER:
        return row.int64(col);
    case SQLITE_FLOAT:
        return row.real(col);
    case SQLITE_NULL:
        return nullptr;
    default:
        return row.text(col);
    }
}

Status bind_value(Stmt& stmt, int index, const SqlValue& value) {
    // The visit picks the bind_at overload for the type held, so an integer is bound as an integer
    // and NULL as NULL.
    return std::visit([&](const auto& v) { return stmt.bind_at(index, v); }, value);
}

// Seconds since the epoch (fractional) as whole milliseconds.
std::optional<std::int64_t> seconds_ms(const Stmt& row, int col) {
    // NULL stays missing instead of turning into the epoch. A stored 1.25 becomes 1250.
    if (row.is_null(col)) return std::nullopt;
    return whole_ms(row.real(col) * 1000.0);
}

// SQLite does not check that texts are UTF-8, so every text of the file that is kept is made valid first.
std::string text_of(const Stmt& row, int col) { return valid_utf8(row.text_view(col)); }

std::optional<std::string> opt_text_of(const Stmt& row, int col) {
    if (row.is_null(col)) return std::nullopt;
    return text_of(row, col);
}

// For columns already in milliseconds, unlike seconds_ms; mixing up the two would shift a time by
// a factor of 1000.
std::optional<std::int64_t> ms_of(const Stmt& row, int col) {
    if (row.is_null(col)) return std::nullopt;
    return whole_ms(row.real(col));
}

std::string quoted_name(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        // Inside a quoted SQL name a double quote is written twice: a"b becomes "a""b".
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

std::string missing_table(std::string_view table) {
    return std::string("数据库里没有 ").append(table).append(" 表，这个版本的结构还不认识");
}

// Subtracts the smaller from the larger, so the order of the arguments does not matter: 3 and 8
// give 5 either way.
std::int64_t distance(std::int64_t a, std::int64_t b) { return sat_sub(std::max(a, b), std::min(a, b)); }

// One row of sub_chats while it is being filled. Several of these can carry the same session id,
// in which case they get the same transcript turns but their own tasks.
struct DbSession {
    // Kept as read, not passed through valid_utf8, because tasks find their session by comparing
    // this text.
    std::string sub_chat_id;
    SessionRecord record;
    // When the context snapshot was taken: a second candidate for a task's end if the message
    // times contradict its duration.
    std::optional<std::int64_t> snapshot_ms;
    // Names the model for tasks that do not report one.
    std::optional<std::string> snapshot_model;
    /// Parallel to record.turns: whether the turn came from the session's transcript.
    std::vector<bool> from_transcript;
};

// One finished task from kTasksQuery. The three keys keep their SQLite types because they are
// bound again in the lookups for each task.
struct Task {
    SqlValue message_id;
    SqlValue sub_chat_id;
    SqlValue sequence;
    std::optional<std::int64_t> created_ms;
    std::optional<std::int64_t> updated_ms;
    /// The reported duration; present but unusable when negative or not a number.
    bool has_duration = false;
    // Empty while has_duration is true when the value was a text that is no decimal number;
    // add_task then still counts a warning.
    std::optional<double> duration;
    std::optional<std::string> status;
    std::optional<std::string> result_subtype;
    std::optional<std::string> model;
};

Task task_of(const Stmt& row) {
    Task task;
    task.message_id = value_of(row, 0);
    task.sub_chat_id = value_of(row, 1);
    task.sequence = value_of(row, 2);
    task.created_ms = seconds_ms(row, 3);
    task.updated_ms = seconds_ms(row, 4);
    switch (row.type(5)) {
    case SQLITE_NULL:
        break;
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
        task.has_duration = true;
        task.duration = row.real(5);
        break;
    default:
        task.has_duration = true;
        // A duration stored as text is accepted if it is a plain decimal: "1500" is read as 1500,
        // "1.5s" as unusable.
        task.duration = parse_decimal(row.text_view(5));
    }
    task.status = opt_text_of(row, 6);
    task.result_subtype = opt_text_of(row, 7);
    task.model = opt_text_of(row, 8);
    return task;
}

// Tool calls of one task, summed over names and states. With three Thinking parts and two calls of
// another tool, all_calls is 5 and calls_without_thinking is 2, so a transcript turn needs at
// least 2 calls to match.
struct ToolRows {
    std::map<std::string, ToolStat, std::less<>> by_name;
    std::int64_t all_calls = 0;
    std::int64_t calls_without_thinking = 0;
    std::int64_t failures = 0;

    /// The count that a transcript turn must reach to stand for the task: thinking blocks are the app's own
    /// way of counting and transcripts do not have them.
    std::int64_t comparable_calls() const { return calls_without_thinking > 0 ? calls_without_thinking : all_calls; }
};

/// When a task ran, as decided from its message times and its reported duration.
struct TaskTimes {
    std::int64_t started_ms = 0;
    std::int64_t duration_ms = 0;
    Provenance source = Provenance::inferred;
    /// The fallback start: the previous prompt, or the message's creation.
    std::int64_t fallback_ms = 0;
    // Set for any reported duration that is not negative, even if the times were then decided
    // without it.
    std::optional<std::int64_t> reported_ms;
};

// Tries three readings in falling order of trust. First the reported duration, if the message
// times support it; then the same duration counted back from the context snapshot, marked as
// estimated; last the plain span from the fallback start to the message's end, marked as inferred.
// The fallback start is filled in on each path because add_task matches transcript turns against
// it.
TaskTimes decide_times(const Task& task, std::optional<std::int64_t> prompt_ms,
                       std::optional<std::int64_t> snapshot_ms) {
    // w is the message's end and u its creation; each takes the other's place when one is missing,
    // and 0 when both are.
    const std::int64_t w = task.updated_ms.or_else([&] { return task.created_ms; }).value_or(0);
    const std::int64_t u = task.created_ms.or_else([&] { return task.updated_ms; }).value_or(0);
    TaskTimes times;
    // A prompt dated after the message's end cannot have started it, so the creation time is used
    // instead.
    times.fallback_ms = prompt_ms && *prompt_ms <= w ? *prompt_ms : u;
    const std::int64_t a = times.fallback_ms;
    if (task.duration && *task.duration >= 0) {
        const std::int64_t m = whole_ms(*task.duration);
        times.reported_ms = m;
        // A duration of 60,000 ms gets the minimum of 10,000; one of 600,000 gets 30,000.
        const std::int64_t tolerance = std::max(kMinTolerance, m / 20);
        // Either the message existed for about the reported time, or counting back from its end
        // lands near the fallback start. With a prompt at 40,000, creation at 158,000, an end at
        // 160,000 and a duration of 118,000, the first test fails (2,000 against 118,000), but the
        // second gives 42,000, which is 2,000 from the prompt, so the task starts at 42,000.
        if (distance(sat_sub(w, u), m) <= tolerance || distance(sat_sub(w, m), a) <= tolerance) {
            times.started_ms = sat_sub(w, m);
            times.duration_ms = m;
            times.source = Provenance::reported;
            return times;
        }
        // The message's end disagrees with the duration here, so a snapshot clearly apart from it
        // is taken as the end. With a snapshot at 300,000 and a duration of 60,000 the task starts
        // at 240,000; the start never falls below 0.
        if (snapshot_ms && *snapshot_ms > 0 && distance(*snapshot_ms, w) > kSnapshotGap) {
            times.started_ms = std::max<std::int64_t>(0, sat_sub(*snapshot_ms, m));
            times.duration_ms = m;
            times.source = Provenance::estimated;
            return times;
        }
    }
    times.started_ms = a;
    // The creation time can lie after the update time, so the span is held at 0 instead of going
    // negative.
    times.duration_ms = std::max<std::int64_t>(0, sat_sub(w, a));
    times.source = Provenance::inferred;
    return times;
}

// Builds one ParsedSource from an open copy. The steps in read() depend on each other: sessions
// must exist before transcripts can be attached, and transcript turns must be in place before
// tasks are weighed against them. Use an object for a single read(), since the result is moved out
// of its members.
class DatabaseReader {
public:
    DatabaseReader(Db& db, const std::filesystem::path& root, bool keep_titles)
        : db_(db), root_(root), keep_titles_(keep_titles) {}

    Result<ParsedSource> read(const SourceRef& source) {
        // Must come first: the checks below and the search for missing indexes look in tables_.
        if (auto s = read_structure(); !s) return std::unexpected(s.error());
        for (std::string_view table : {"sub_chats", "messages"}) {
            if (!tables_.contains(table)) return std::unexpected(Error::text(missing_table(table)));
        }
        add_lookup_indexes();
        if (auto s = read_sessions(); !s) return std::unexpected(s.error());
        if (auto s = merge_transcripts(); !s) return std::unexpected(s.error());
        if (auto s = read_tasks(); !s) return std::unexpected(s.error());

        ParsedSource parsed;
        parsed.agent = Agent::qwenwork;
        parsed.path_hash = path_hash(source.path);
        parsed.kind = SessionKind::main;
        parsed.byte_size = static_cast<std::int64_t>(source.byte_size);
        parsed.mtime_ms = source.mtime_ms;
        for (auto& session : sessions_) {
            // Also widens the first and last event times, so this loop has to end before those are
            // copied into the result.
            finish_session(session.record);
            parsed.sessions.push_back(std::move(session.record));
        }
        // The first session in query order names the whole unit; with no sessions the id is left
        // as it was.
        if (!parsed.sessions.empty()) parsed.session_id = parsed.sessions.front().session_id;
        parsed.event_count = event_count_;
        parsed.first_event_ms = first_ms_;
        parsed.last_event_ms = last_ms_;
        parsed.warnings = std::move(warnings_);
        parsed.structure = std::move(structure_);
        return parsed;
    }

private:
    Status read_structure() {
        auto tables = db_.prepare(kTablesQuery);
        if (!tables) return std::unexpected(tables.error());
        for (;;) {
            auto more = tables->step();
            if (!more) return std::unexpected(more.error());
            if (!*more) break;
            tables_.insert(tables->text(0));
        }
        for (const auto& table : tables_) {
            // The columns found below are recorded under this table's entry, so that a change in
            // the app's schema shows up in the structure.
            auto columns = structure_.record("table:" + valid_utf8(table));
            // Table names come from the file, so they are quoted, never pasted in bare.
            auto info = db_.prepare("PRAGMA table_info(" + quoted_name(table) + ")");
            if (!info) return std::unexpected(info.error());
            for (;;) {
                auto more = info->step();
                if (!more) return std::unexpected(more.error());
                if (!*more) break;
                // Column 1 of table_info is the column's name.
                columns.add(text_of(*info, 1));
            }
        }
        return {};
    }

    // Every task looks up messages by sub-chat and the log by turn. Without an index on each, every task would
    // scan both tables whole, which grows with the square of the history; the file is our own copy, so it gets
    // the ones it lacks. A failure here is left to the queries themselves to report.
    void add_lookup_indexes() {
        // An existing index that merely starts with sub_chat_id is enough. The one created here
        // adds sequence, which also serves the range and the descending order of the prompt
        // lookup.
        if (!has_index_on("messages", "sub_chat_id")) {
            (void)db_.exec("CREATE INDEX runtally_messages_by_sub_chat ON messages (sub_chat_id, sequence)");
        }
        if (tables_.contains(kTrajectoryTable) && !has_index_on(kTrajectoryTable, "turn_id")) {
            (void)db_.exec("CREATE INDEX runtally_trajectory_by_turn ON agent_trajectory_log (turn_id)");
        }
    }

    // A failing check counts as no index, so the caller tries to create one.
    bool has_index_on(std::string_view table, std::string_view column) {
        auto stmt = db_.prepare(kLeadingIndexQuery);
        if (!stmt || !stmt->bind(table, column)) return false;
        return stmt->step().value_or(false);
    }

    Status read_sessions() {
        std::string query(kSessionsHead);
        // Without keep_titles the query does not select the names at all, so no title gets as far
        // as the reader.
        query.append(keep_titles_ ? kTitle : kNoTitle).append(kSessionsTail);
        auto rows = db_.prepare(query);
        if (!rows) return std::unexpected(rows.error());
        for (;;) {
            auto more = rows->step();
            if (!more) return std::unexpected(more.error());
            if (!*more) break;
            add_session(*rows);
        }
        return {};
    }

    // Turns one row of the sessions query into a session that has no turns yet. The column numbers
    // follow kSessionsHead, with the title last.
    void add_session(const Stmt& row) {
        DbSession session;
        session.sub_chat_id = row.text(0);
        SessionRecord& record = session.record;
        // A sub-chat without a session id is still a conversation; its own id names it.
        record.session_id = row.is_null(1) ? valid_utf8(session.sub_chat_id) : text_of(row, 1);
        record.kind = SessionKind::main;
        record.started_ms = believed(seconds_ms(row, 2));
        record.ended_ms = believed(seconds_ms(row, 3));
        if (!row.is_null(4)) {
            // The record gets a hash of the workspace path and, as a group name, what folder_name
            // takes from it; the full path itself is not kept.
            record.workspace_hash = short_hash(row.text_view(4));
            if (auto name = folder_name(row.text_view(4), kProjectNameChars); !name.empty()) {
                record.group_name = std::move(name);
            }
        }
        // A total of zero or less is treated as no snapshot, so the session shows no context
        // instead of an empty one.
        if (auto total = row.opt_real(5); total && *total > 0) record.context = ContextUsage{.total_tokens = total};
        session.snapshot_model = opt_text_of(row, 6);
        session.snapshot_ms = believed(ms_of(row, 7));
        record.cost = row.opt_real(8);
        record.cost_unit = opt_text_of(row, 9);
        if (!row.is_null(10)) {
            auto title = trim_and_cut(row.text_view(10), kTitleChars);
            if (!title.empty()) record.title = std::move(title);
        }
        // Stores an index, not a pointer, because sessions_ may move its elements as it grows. It
        // has to run before the push: the size is then the new position and the id has not been
        // moved away. A repeated id keeps its first session.
        by_sub_chat_.try_emplace(session.sub_chat_id, sessions_.size());
        sessions_.push_back(std::move(session));
    }

    // The transcripts of the database's sessions are read whole (one that cannot be read fails the unit, as it
    // would fail on its own). A transcript whose opening lines name another session is a unit of its own, as
    // the listing decided, so only those lines are read here.
    Status merge_transcripts() {
        std::unordered_map<std::string, std::vector<std::size_t>> wanted;
        // Maps each session id to the positions of its sub-chats. An id is erased once its
        // transcript is found, so an empty map means there is nothing left to look for.
        for (std::size_t i = 0; i < sessions_.size(); ++i) wanted[sessions_[i].record.session_id].push_back(i);
        auto candidates = transcript_candidates(root_);
        if (!candidates) return std::unexpected(candidates.error());
        for (const auto& candidate : *candidates) {
            if (wanted.empty()) break;
            // If the opening lines yield no id, the file is read whole and own_id decides below.
            if (auto sniffed = sniff_session_id(candidate.path); sniffed && !wanted.contains(*sniffed)) continue;
            auto transcript = read_transcript(candidate.path);
            if (!transcript) return std::unexpected(transcript.error());
            const std::string id = transcript->own_id(candidate.path);
            auto it = wanted.find(id);
            // Reached when the id from the whole transcript belongs to no session still waiting;
            // its turns and warnings are then ignored.
            if (it == wanted.end()) continue;
            // The first transcript of a session id (in path order) is its transcript.
            const auto sessions = std::move(it->second);
            wanted.erase(it);
            auto built = build_turns(transcript->events);
            for (std::size_t index : sessions) {
                DbSession& session = sessions_[index];
                // Copied, not moved, because several sub-chats may need the same turns.
                session.record.turns = built.turns;
                session.from_transcript.assign(built.turns.size(), true);
            }
            // Sub-chats that share the session share its turns, but the file was read once.
            warnings_ += transcript->warnings;
            warnings_ += built.warnings;
            structure_.merge(transcript->structure);
            event_count_ += transcript->event_count;
            widen(transcript->first_ms);
            widen(transcript->last_ms);
        }
        return {};
    }

    // Runs after merge_transcripts, since each task either gives way to a transcript turn or
    // replaces it.
    Status read_tasks() {
        auto rows = db_.prepare(kTasksQuery);
        if (!rows) return std::unexpected(rows.error());
        const bool has_trajectory = tables_.contains(kTrajectoryTable);
        for (;;) {
            auto more = rows->step();
            if (!more) return std::unexpected(more.error());
            if (!*more) break;
            // Counts each task row as an event, including one whose sub-chat is not found below.
            ++event_count_;
            Task task = task_of(*rows);
            // A doubtful time becomes missing, and decide_times then works with the other one.
            task.created_ms = believed(task.created_ms);
            task.updated_ms = believed(task.updated_ms);
            const auto it = by_sub_chat_.find(sub_chat_text(task.sub_chat_id));
            if (it == by_sub_chat_.end()) continue;
            if (auto s = add_task(sessions_[it->second], task, has_trajectory); !s) return s;
        }
        return {};
    }

    // Gives a key the text form under which add_session stored it: the integer 7 becomes "7". A
    // different form would make the lookup miss and the task would be dropped.
    static std::string sub_chat_text(const SqlValue& value) {
        if (const auto* text = std::get_if<std::string>(&value)) return *text;
        if (const auto* number = std::get_if<std::int64_t>(&value)) return std::to_string(*number);
        // The same text SQLite gives for a real key in the sessions query.
        if (const auto* real = std::get_if<double>(&value)) {
            char buffer[32];
            sqlite3_snprintf(sizeof buffer, buffer, "%!.15g", *real);
            return buffer;
        }
        return {};
    }

    // Gathers the prompt, the tools and the model steps of one task, fixes its times, then settles
    // whether the task or a transcript turn stands for the work, so that it is not counted twice.
    Status add_task(DbSession& session, const Task& task, bool has_trajectory) {
        std::optional<std::int64_t> prompt_ms;
        // With no earlier user message the tool count must reach back to the first message. Minus
        // infinity lies below any stored number, whereas NULL would make the comparison match
        // nothing.
        SqlValue lower_bound = -std::numeric_limits<double>::infinity();
        {
            auto previous = db_.cached(kPreviousUserQuery);
            if (!previous) return std::unexpected(previous.error());
            Stmt& stmt = **previous;
            stmt.clear_bindings();
            if (auto s = bind_value(stmt, 1, task.sub_chat_id); !s) return s;
            if (auto s = bind_value(stmt, 2, task.sequence); !s) return s;
            auto row = stmt.step();
            if (!row) return std::unexpected(row.error());
            if (*row) {
                // Copied out before the reset below, after which the row's columns can no longer
                // be read.
                lower_bound = value_of(stmt, 0);
                prompt_ms = believed(seconds_ms(stmt, 1));
            }
            stmt.reset();
        }
        auto tools = read_tools(task, lower_bound);
        if (!tools) return std::unexpected(tools.error());
        std::int64_t model_steps = 0;
        if (has_trajectory) {
            auto steps = read_model_steps(task);
            if (!steps) return std::unexpected(steps.error());
            model_steps = *steps;
        }

        const TaskTimes times = decide_times(task, prompt_ms, session.snapshot_ms);
        // Counts tasks whose duration could not be used as a number and those whose duration the
        // message times did not support.
        if (task.has_duration && times.source != Provenance::reported) ++warnings_.inconsistent_reported_durations;

        // A confirmed duration gives a better start to match on; otherwise the fallback is used,
        // not the start estimated from the snapshot.
        const std::int64_t reference = times.source == Provenance::reported ? times.started_ms : times.fallback_ms;
        auto& turns = session.record.turns;
        for (std::size_t i = 0; i < turns.size(); ++i) {
            // A transcript turn close in time with at least as many calls already covers the task,
            // so the task adds nothing. For a task with 3 comparable calls, a turn with 5 is
            // enough and one with 2 is not.
            if (session.from_transcript[i] && distance(turns[i].started_ms, reference) <= kMatchWindowMs &&
                turns[i].tool_call_count >= tools->comparable_calls()) {
                return {};
            }
        }
        // No transcript turn was complete enough, so those near the fallback start give way to the
        // task. Going backwards keeps the remaining indexes valid while elements are erased.
        for (std::size_t i = turns.size(); i-- > 0;) {
            if (session.from_transcript[i] && distance(turns[i].started_ms, times.fallback_ms) <= kMatchWindowMs) {
                turns.erase(turns.begin() + static_cast<std::ptrdiff_t>(i));
                // Both vectors must lose the same element, or later tasks would read the wrong
                // origin for a turn.
                session.from_transcript.erase(session.from_transcript.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
        turns.push_back(task_turn(task, times, *tools, model_steps, session));
        session.from_transcript.push_back(false);
        return {};
    }

    // Adds up the rows of kToolsQuery for one task. Sequences above lower_bound and up to the
    // task's own are counted.
    Result<ToolRows> read_tools(const Task& task, const SqlValue& lower_bound) {
        auto cached = db_.cached(kToolsQuery);
        if (!cached) return std::unexpected(cached.error());
        Stmt& stmt = **cached;
        stmt.clear_bindings();
        if (auto s = bind_value(stmt, 1, task.sub_chat_id); !s) return std::unexpected(s.error());
        if (auto s = bind_value(stmt, 2, lower_bound); !s) return std::unexpected(s.error());
        if (auto s = bind_value(stmt, 3, task.sequence); !s) return std::unexpected(s.error());
        ToolRows tools;
        for (;;) {
            auto more = stmt.step();
            if (!more) return std::unexpected(more.error());
            if (!*more) break;
            const std::string name = text_of(stmt, 0);
            const std::int64_t count = stmt.int64(2);
            const bool failed = !stmt.is_null(1) && stmt.text_view(1) == kFailedState;
            // Creates the entry on the first row of a name; further rows add to it. One row with 3
            // calls in another state and one with 1 failed call give 4 calls and 1 failure.
            auto [it, inserted] = tools.by_name.try_emplace(name, ToolStat{.tool = name});
            it->second.calls = sat_add(it->second.calls, count);
            tools.all_calls = sat_add(tools.all_calls, count);
            if (name != kThinking) tools.calls_without_thinking = sat_add(tools.calls_without_thinking, count);
            if (failed) {
                it->second.failures = sat_add(it->second.failures, count);
                tools.failures = sat_add(tools.failures, count);
            }
        }
        stmt.reset();
        return tools;
    }

    Result<std::int64_t> read_model_steps(const Task& task) {
        auto cached = db_.cached(kTrajectoryQuery);
        if (!cached) return std::unexpected(cached.error());
        Stmt& stmt = **cached;
        stmt.clear_bindings();
        // The log's turn_id is matched with the id of the task's message, bound in its stored
        // type.
        if (auto s = bind_value(stmt, 1, task.message_id); !s) return std::unexpected(s.error());
        std::int64_t steps = 0;
        for (;;) {
            auto more = stmt.step();
            if (!more) return std::unexpected(more.error());
            if (!*more) break;
            // Grouping leaves one row per event type, so a plain assignment is enough; without
            // such a row the count stays 0.
            if (!stmt.is_null(0) && stmt.text_view(0) == kModelStep) steps = stmt.int64(1);
        }
        stmt.reset();
        return steps;
    }

    // Builds the turn from what add_task gathered. It must be called before the turn is pushed,
    // because the ordinal is the current number of turns; finish_session renumbers them later.
    static TurnRecord task_turn(const Task& task, const TaskTimes& times, const ToolRows& tools,
                                std::int64_t model_steps, const DbSession& session) {
        TurnRecord turn;
        turn.ordinal = static_cast<std::int64_t>(session.record.turns.size());
        turn.started_ms = times.started_ms;
        turn.ended_ms = sat_add(times.started_ms, std::max<std::int64_t>(0, times.duration_ms));
        // The result subtype is preferred and the status is used only when there is none.
        turn.end_reason = task.result_subtype ? task.result_subtype : task.status;
        // The trajectory log has second resolution and logs each tool call in the second of its result, so
        // the turn's time cannot be split.
        turn.split = Provenance::missing;
        turn.duration_source = times.source;
        turn.reported_ms = times.reported_ms;
        turn.step_count = model_steps;
        // Uses the app's own count, Thinking included, unlike the comparison in add_task.
        turn.tool_call_count = tools.all_calls;
        turn.tool_fail_count = tools.failures;
        for (const auto& [name, stat] : tools.by_name) turn.tool_stats.push_back(stat);
        // The task's own model comes first, then the one in the session's snapshot. If neither is
        // known, the turn has no model entry and its steps show only in step_count.
        if (auto model = task.model ? task.model : session.snapshot_model) {
            turn.model_stats.push_back(ModelStat{.model = *model, .steps = model_steps});
        }
        return turn;
    }

    void finish_session(SessionRecord& session) {
        auto& turns = session.turns;
        // Transcript turns and task turns were added separately, so they are put in order of time
        // here. Turns with the same start keep the order in which they were added.
        std::ranges::stable_sort(turns, {}, &TurnRecord::started_ms);
        for (std::size_t i = 0; i < turns.size(); ++i) turns[i].ordinal = static_cast<std::int64_t>(i);
        // A session without turns keeps the times read from the database, and these do not widen
        // the source's range.
        if (turns.empty()) return;
        const std::int64_t first = turns.front().started_ms;
        const std::int64_t last = turns.back().ended_ms;
        // The turns can only extend the stored range: a stored start of 500 with a first turn at
        // 300 gives 300, and with a first turn at 700 it stays 500.
        session.started_ms = session.started_ms ? std::min(*session.started_ms, first) : first;
        session.ended_ms = session.ended_ms ? std::max(*session.ended_ms, last) : last;
        widen(first);
        widen(last);
    }

    // Extends the range of the whole source to include a time; a missing time changes nothing.
    void widen(std::optional<std::int64_t> ms) {
        if (!ms) return;
        first_ms_ = first_ms_ ? std::min(*first_ms_, *ms) : *ms;
        last_ms_ = last_ms_ ? std::max(*last_ms_, *ms) : *ms;
    }

    // A time the file holds that is not believed is read as missing, and counted.
    std::optional<std::int64_t> believed(std::optional<std::int64_t> ms) {
        // A time that was already missing passes through without being counted.
        if (ms && !times_.admits(*ms)) {
            ++warnings_.events_without_timestamp;
            return std::nullopt;
        }
        return ms;
    }

    // Held by reference, like root_, so both must outlive the reader.
    Db& db_;
    const std::filesystem::path& root_;
    bool keep_titles_;
    // Taken once when the reader is built, so one set of limits applies to all times of a read.
    PlausibleTimes times_ = PlausibleTimes::from_clock();
    // std::less<> lets contains() take a string_view without building a string.
    std::set<std::string, std::less<>> tables_;
    std::vector<DbSession> sessions_;
    // From a sub-chat id as text to its position in sessions_.
    std::unordered_map<std::string, std::size_t> by_sub_chat_;
    Warnings warnings_;
    Structure structure_;
    std::int64_t event_count_ = 0;
    std::optional<std::int64_t> first_ms_;
    std::optional<std::int64_t> last_ms_;
};

} // namespace

// The order of the locals matters: db is declared after copy, so it is destroyed first and the
// connection is closed before the files are deleted. The result owns its data and outlives both.
Result<ParsedSource> parse_database(const SourceRef& source, const std::filesystem::path& root, bool keep_titles) {
    auto copy = PrivateCopy::make(source.path, kCopyPurpose);
    if (!copy) return std::unexpected(copy.error());
    auto db = copy->open();
    if (!db) return std::unexpected(db.error());
    return DatabaseReader(*db, root, keep_titles).read(source);
}

} // namespace runtally::qwenwork
