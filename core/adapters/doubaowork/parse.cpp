// Parsing one DoubaoWork snapshot. A snapshot only says when one execution started and ended, so it becomes
// one session with one turn and no time split; the turn builder is not involved.

#include "adapters/doubaowork/doubaowork.hpp"
#include "adapters/lenient.hpp"
#include "model/timestamp.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <unistd.h>

#include <simdjson.h>

namespace runtally {
namespace {

using simdjson::dom::element;
using simdjson::dom::object;

// The first three label the key sets recorded in the structure fingerprint; kSubAgent is compared
// with the snapshot's agentType.
constexpr std::string_view kSnapshotKind = "event:snapshot";
constexpr std::string_view kExecutionKind = "event:snapshot.execution";
constexpr std::string_view kFilesKind = "event:snapshot.files";
constexpr std::string_view kSubAgent = "sub_agent";

// Closes the descriptor on every way out of read_whole, including the error returns.
struct FileCloser {
    int fd;
    ~FileCloser() { ::close(fd); }
};

// Reads in blocks of up to 64 KiB until read returns 0, so a short read is no special case. An
// empty file gives an empty string, which is not an error here.
Result<std::string> read_whole(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(Error::io(path.string(), std::strerror(errno)));
    FileCloser closer{fd};
    std::string content;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) return content;
        if (n < 0) {
            // A signal interrupted the call before any data arrived, so the read is simply
            // repeated.
            if (errno == EINTR) continue;
            return std::unexpected(Error::io(path.string(), std::strerror(errno)));
        }
        content.append(buffer, static_cast<std::size_t>(n));
    }
}

// The text fields are views into the parsed document and are valid only while the parser in
// parse_snapshot lives. What must last is copied out by session_of.
struct Execution {
    std::optional<double> started_at_ms;
    std::optional<double> ended_at_ms;
    std::optional<std::string_view> agent_type;
    std::optional<std::string_view> conversation_id;
    std::optional<std::string_view> execution_key;
};

// execution stays empty when the key is absent or null, which parse_snapshot reports differently
// from an unreadable file.
struct Snapshot {
    std::optional<Execution> execution;
    Structure structure;
};

// Keys the reader takes must appear once: which of two values the app meant cannot be told.
class OnceKeys {
public:
    // Returns false for a key already seen and stores nothing in that case. The caller must pass
    // only the keys it reads, since the storage is fixed.
    bool first(std::string_view key) {
        for (std::size_t i = 0; i < count_; ++i) {
            if (seen_[i] == key) return false;
        }
        seen_[count_++] = key;
        return true;
    }

private:
    // Five slots are exactly what read_execution needs, and read_snapshot uses two. Reading a
    // sixth key there requires a larger array, because first() does not check the bound.
    std::array<std::string_view, 5> seen_{};
    std::size_t count_ = 0;
};

// For "execution." and "agentType" the message starts with "execution.agentType"; top-level keys
// pass an empty prefix.
std::string duplicate_key(std::string_view where, std::string_view key) {
    std::string message(where);
    return message.append(key).append(" 出现了不止一次");
}

// A text field: a JSON text or null; anything else makes the snapshot unreadable.
std::optional<std::string> read_text_field(element value, std::string_view name, std::optional<std::string_view>& out) {
    // The outer optional says whether the value was acceptable, the inner one whether it held
    // text. Null therefore passes and leaves the field empty.
    auto text = read_text(value);
    if (!text) return std::string("execution.").append(name).append(" 不是文本");
    out = *text;
    return std::nullopt;
}

// Returns a problem text, or nothing on success. Every key reaches the fingerprint, including
// those the reader does not otherwise use.
std::optional<std::string> read_execution(object obj, Execution& out, Structure& structure) {
    auto fields = structure.record(kExecutionKind);
    OnceKeys once;
    for (auto [key, value] : obj) {
        fields.add(key);
        std::optional<std::string> problem;
        if (key == "startedAtMs") {
            // A time that read_number gives nothing for is not reported as a problem. The field
            // stays empty and parse_snapshot later ends with the note about missing times.
            out.started_at_ms = read_number(value);
        } else if (key == "endedAtMs") {
            out.ended_at_ms = read_number(value);
        } else if (key == "agentType") {
            problem = read_text_field(value, key, out.agent_type);
        } else if (key == "conversationId") {
            problem = read_text_field(value, key, out.conversation_id);
        } else if (key == "executionKey") {
            problem = read_text_field(value, key, out.execution_key);
        } else {
            // Keys that are not read skip the duplicate check, which also keeps OnceKeys within
            // its slots.
            continue;
        }
        if (problem) return problem;
        // By now a repeated key has overwritten the first value, which does no harm because the
        // caller drops the whole snapshot on any problem.
        if (!once.first(key)) return duplicate_key("execution.", key);
    }
    return std::nullopt;
}

// The changed files only show up in the fingerprint; their content is never looked at.
std::optional<std::string> read_files(element value, Structure& structure) {
    if (value.is_null()) return std::nullopt;
    if (!value.is_array()) return "files 不是列表";
    // The DOM values are copied out first: value_unsafe() hands back a reference into a temporary.
    const simdjson::dom::array items = value.get_array().value_unsafe();
    for (element item : items) {
        if (!item.is_object()) return "files 里有一项不是对象";
        // Each list entry gets a record of its own, so entries with different keys are not merged
        // into one.
        auto fields = structure.record(kFilesKind);
        const object entry = item.get_object().value_unsafe();
        for (auto field : entry) fields.add(field.key);
    }
    return std::nullopt;
}

// Reads the document as a snapshot; the text says what did not fit.
std::optional<std::string> read_snapshot(element root, Snapshot& out) {
    if (!root.is_object()) return "快照不是 JSON 对象";
    auto fields = out.structure.record(kSnapshotKind);
    OnceKeys once;
    const object obj = root.get_object().value_unsafe();
    for (auto [key, value] : obj) {
        fields.add(key);
        std::optional<std::string> problem;
        if (key == "execution") {
            if (value.is_object()) {
                // The execution is created before its fields are read, so an empty object still
                // counts as one: it leads to the note about missing times, not the one about a
                // missing execution.
                problem = read_execution(value.get_object().value_unsafe(), out.execution.emplace(), out.structure);
            } else if (!value.is_null()) {
                problem = "execution 不是对象";
            }
        } else if (key == "files") {
            problem = read_files(value, out.structure);
        } else {
            continue;
        }
        if (problem) return problem;
        if (!once.first(key)) return duplicate_key("", key);
    }
    return std::nullopt;
}

// Treats an empty text like an absent one, so that it cannot become an id, and copies the view so
// the result outlives the parsed document.
std::optional<std::string> non_empty(std::optional<std::string_view> text) {
    if (!text || text->empty()) return std::nullopt;
    return std::string(*text);
}

// Picks the ids by agent type. A subagent is named by its execution key and points to the
// conversation as its parent; any other execution is named by the conversation, then by the
// execution key. The file name without its extension is the last resort for both, so session_id is
// set even when the snapshot names nothing.
SessionRecord session_of(const Execution& execution, const std::filesystem::path& path, std::int64_t started,
                         std::int64_t ended) {
    SessionRecord session;
    const std::string file_stem = path.stem().string();
    // An absent agentType compares unequal, so such a snapshot counts as a main session.
    if (execution.agent_type == kSubAgent) {
        session.kind = SessionKind::subagent;
        session.session_id = non_empty(execution.execution_key).value_or(file_stem);
        // There is no fallback here: without a conversation id the parent stays absent.
        session.parent_session_id = non_empty(execution.conversation_id);
    } else {
        session.kind = SessionKind::main;
        session.session_id = non_empty(execution.conversation_id)
                                 .or_else([&] { return non_empty(execution.execution_key); })
                                 .value_or(file_stem);
    }
    session.started_ms = started;
    session.ended_ms = ended;

    TurnRecord turn;
    turn.ordinal = 0;
    turn.started_ms = started;
    // An end before the start is kept on the session but gives the turn no length.
    turn.ended_ms = std::max(started, ended);
    // The length comes from the snapshot's two timestamps, hence inferred, and nothing in it says
    // how the time was spent. Both values agree with the adapter's coverage table.
    turn.duration_source = Provenance::inferred;
    turn.split = Provenance::missing;
    session.turns.push_back(std::move(turn));
    return session;
}

} // namespace

namespace doubaowork {

// Only a file that cannot be read is an error. Every other failure returns a ParsedSource without
// sessions whose note gives the reason, with the unit's identity, size and modification time
// filled in beforehand.
Result<ParsedSource> parse_snapshot(const SourceRef& source) {
    auto content = read_whole(source.path);
    if (!content) return std::unexpected(content.error());

    ParsedSource parsed;
    parsed.agent = Agent::doubaowork;
    parsed.path_hash = path_hash(source.path);
    parsed.kind = source.kind;
    parsed.byte_size = static_cast<std::int64_t>(source.byte_size);
    parsed.mtime_ms = source.mtime_ms;

    // The parser owns the document that root and the views in snapshot point into, so it is
    // declared before them and must not parse again while they are in use.
    simdjson::dom::parser parser;
    element root;
    if (const auto error = parser.parse(*content).get(root); error != simdjson::SUCCESS) {
        parsed.note = std::string(kUnreadableNote).append(simdjson::error_message(error));
        return parsed;
    }
    Snapshot snapshot;
    // On a problem the partly filled structure is dropped with the snapshot, so nothing of it
    // reaches the fingerprint.
    if (auto problem = read_snapshot(root, snapshot)) {
        parsed.note = std::string(kUnreadableNote).append(*problem);
        return parsed;
    }
    // From here on the file is a snapshot: it counts as one record and shows in the fingerprint, note or not.
    parsed.event_count = 1;
    parsed.structure = std::move(snapshot.structure);
    if (!snapshot.execution) {
        parsed.note = std::string(kNoExecutionNote);
        return parsed;
    }
    const Execution& execution = *snapshot.execution;
    if (!execution.started_at_ms || !execution.ended_at_ms) {
        parsed.note = std::string(kNoTimesNote);
        return parsed;
    }
    const auto times = PlausibleTimes::from_clock();
    // Both times must be admitted; one implausible value is enough to give up the session.
    const auto started_ms = times.admit(whole_ms(*execution.started_at_ms));
    const auto ended_ms = times.admit(whole_ms(*execution.ended_at_ms));
    if (!started_ms || !ended_ms) {
        // Counted once per snapshot, even if both times were refused. Times that are absent
        // altogether get the same note above but no warning.
        parsed.warnings.events_without_timestamp = 1;
        parsed.note = std::string(kNoTimesNote);
        return parsed;
    }
    const std::int64_t started = *started_ms;
    const std::int64_t ended = *ended_ms;
    // The end is passed on as recorded, so it can lie before the start; only the turn is clamped,
    // in session_of.
    parsed.first_event_ms = started;
    parsed.last_event_ms = ended;
    parsed.sessions.push_back(session_of(execution, source.path, started, ended));
    parsed.session_id = parsed.sessions.front().session_id;
    return parsed;
}

} // namespace doubaowork

Result<ParsedSource> DoubaoWorkAdapter::parse(const SourceRef& source, const std::filesystem::path&, bool) const {
    // Snapshots carry no titles, so keep_titles changes nothing.
    return doubaowork::parse_snapshot(source);
}

} // namespace runtally
