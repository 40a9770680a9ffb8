// Parsing QwenWork transcripts: typed lines with message content blocks. Each line gives at most one event
// (an assistant line that ends its turn gives the model output and the end marker). One model response may be
// split over several assistant lines sharing a message id, each repeating the usage as it stood then; the
// response's usage is given once, to the event of its last line that carries usage.

#include "adapters/json_lines.hpp"
#include "adapters/lenient.hpp"
#include "adapters/line_reader.hpp"
#include "adapters/qwenwork/qwenwork.hpp"
#include "model/hash.hpp"
#include "model/text.hpp"
#include "model/timestamp.hpp"
#include "turns/turn_builder.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <unordered_map>

namespace runtally {
namespace {

using simdjson::dom::element;
using simdjson::dom::object;

constexpr std::array<std::string_view, 7> kKnownTypes = {
    "system",      "summary",    "runtime-config", "file-history-snapshot", "workspace-directories",
    "active-leaf", "last-prompt"};
constexpr std::array<std::string_view, 4> kEndReasons = {"end_turn", "max_tokens", "stop_sequence", "refusal"};
// What the application writes as a user line when the user stops a turn: it ends that turn, it asks nothing.
constexpr std::array<std::string_view, 2> kInterruptions = {"[Request interrupted by user]",
                                                            "[Request interrupted by user for tool use]"};
// User lines that only echo a local command or its output, or carry the application's reminders: they belong to
// the turn they occur in and ask the model nothing.
constexpr std::array<std::string_view, 5> kEchoTags = {"<local-command-stdout>", "<local-command-caveat>",
                                                       "<bash-stdout>", "<bash-stderr>", "<system-reminder>"};

// The token counts of one line's usage, each absent unless it holds a usable value.
struct LineUsage {
    std::optional<double> input;
    std::optional<double> cache_creation;
    std::optional<double> cache_read;
    std::optional<double> output;

    bool any() const { return input || cache_creation || cache_read || output; }
    /// Takes every count that `later` has, keeping the others.
    void update(const LineUsage& later) {
        if (later.input) input = later.input;
        if (later.cache_creation) cache_creation = later.cache_creation;
        if (later.cache_read) cache_read = later.cache_read;
        if (later.output) output = later.output;
    }
    /// The prompt tokens include the cached ones, as the other sources report them.
    Usage usage() const {
        Usage out;
        for (const auto& part : {input, cache_creation, cache_read}) {
            if (part) out.input_tokens = out.input_tokens.value_or(0) + *part;
        }
        out.cached_tokens = cache_read;
        out.output_tokens = output;
        return out;
    }
};

struct Block {
    std::optional<std::string_view> type;
    std::optional<std::string_view> id;
    std::optional<std::string_view> name;
    std::optional<std::string_view> tool_use_id;
    std::optional<std::string_view> text;
    bool is_error = false;
};

// The fields of one line that the adapter reads.
struct Line {
    std::optional<std::string_view> type;
    std::optional<std::string_view> session_id;
    std::optional<std::string_view> timestamp;
    std::optional<std::string_view> cwd;
    std::optional<std::string_view> model;
    std::optional<std::string_view> stop_reason;
    std::optional<std::string_view> agent_id;
    std::optional<bool> is_sidechain;
    bool is_meta = false;
    bool api_error = false;
    std::vector<Block> blocks;
    /// The content when it is a text, else the text of its first text block.
    std::optional<std::string_view> text;
    std::optional<std::string_view> message_id;
    /// A message id that is not text: the line's usage cannot be told apart from its response's other lines.
    bool bad_message_id = false;
    LineUsage usage;
};

// A token count: a number or a text holding one, not negative; anything else counts as not given.
std::optional<double> read_count(element value) {
    const auto number = read_number(value);
    if (!number || !std::isfinite(*number) || *number < 0) return std::nullopt;
    return number;
}

// A usage that is no object or repeats a key is dropped whole; the line itself stays readable.
LineUsage read_usage(element value) {
    LineUsage out;
    if (!value.is_object()) return out;
    const object usage = value.get_object().value_unsafe();
    if (has_duplicate_key(usage)) return out;
    for (auto [key, field] : usage) {
        if (key == "input_tokens") {
            out.input = read_count(field);
        } else if (key == "cache_creation_input_tokens") {
            out.cache_creation = read_count(field);
        } else if (key == "cache_read_input_tokens") {
            out.cache_read = read_count(field);
        } else if (key == "output_tokens") {
            out.output = read_count(field);
        }
    }
    return out;
}

bool read_block(object obj, Block& block) {
    if (has_duplicate_key(obj)) return false;
    for (auto [key, value] : obj) {
        bool ok = true;
        if (key == "type") {
            ok = read_text_field(value, block.type);
        } else if (key == "id") {
            ok = read_text_field(value, block.id);
        } else if (key == "name") {
            ok = read_text_field(value, block.name);
        } else if (key == "tool_use_id") {
            ok = read_text_field(value, block.tool_use_id);
        } else if (key == "is_error") {
            block.is_error = read_flag(value).value_or(false);
        } else if (key == "text" && value.is_string()) {
            // Only told apart to recognise prompts; a text of another type costs nothing else.
            block.text = value.get_string().value_unsafe();
        }
        if (!ok) return false;
    }
    return true;
}

bool read_message(element value, Line& line) {
    std::optional<object> message;
    if (!read_object(value, message)) return false;
    if (!message) return true;
    for (auto [key, field] : *message) {
        if (key == "model") {
            if (!read_text_field(field, line.model)) return false;
        } else if (key == "stop_reason") {
            if (!read_text_field(field, line.stop_reason)) return false;
        } else if (key == "id") {
            // Not a text field of the event: a wrong type only costs the line its usage.
            if (field.is_string()) {
                line.message_id = field.get_string().value_unsafe();
            } else if (!field.is_null()) {
                line.bad_message_id = true;
            }
        } else if (key == "usage") {
            line.usage = read_usage(field);
        } else if (key == "content" && field.is_string()) {
            line.text = field.get_string().value_unsafe();
        } else if (key == "content" && field.is_array()) {
            // A plain text content carries no blocks; only a list has them.
            const simdjson::dom::array items = field.get_array().value_unsafe();
            for (element item : items) {
                if (!item.is_object()) continue;
                Block& block = line.blocks.emplace_back();
                if (!read_block(item.get_object().value_unsafe(), block)) return false;
                if (!line.text && block.type == "text" && block.text) line.text = block.text;
            }
        }
    }
    return true;
}

bool read_line(object obj, Line& line) {
    for (auto [key, value] : obj) {
        bool ok = true;
        if (key == "type") {
            ok = read_text_field(value, line.type);
        } else if (key == "sessionId") {
            ok = read_text_field(value, line.session_id);
        } else if (key == "timestamp") {
            ok = read_text_field(value, line.timestamp);
        } else if (key == "cwd") {
            ok = read_text_field(value, line.cwd);
        } else if (key == "agentId") {
            ok = read_text_field(value, line.agent_id);
        } else if (key == "isSidechain") {
            line.is_sidechain = read_flag(value);
        } else if (key == "isMeta") {
            line.is_meta = read_flag(value).value_or(false);
        } else if (key == "isApiErrorMessage") {
            line.api_error = read_flag(value).value_or(false);
        } else if (key == "message") {
            ok = read_message(value, line);
        }
        if (!ok) return false;
    }
    return true;
}

class TranscriptReader {
public:
    void line(std::string_view text) {
        const auto found = line_object(parser_, text, out_.warnings);
        if (!found) return;
        const object obj = *found;
        Line line;
        if (!read_line(obj, line)) {
            ++out_.warnings.skipped_lines;
            return;
        }
        ++out_.event_count;
        const std::string_view type = line.type.value_or("");
        shapes_.record(out_.structure, type, obj);
        if (!out_.session_id && line.session_id) out_.session_id = std::string(*line.session_id);
        // The first line that says decides whether the transcript is a subagent's (a sidechain of its session).
        if (!sidechain_known_ && line.is_sidechain) {
            sidechain_known_ = true;
            out_.sidechain = *line.is_sidechain;
        }
        if (!out_.agent_id && line.agent_id) out_.agent_id = std::string(*line.agent_id);

        const auto at_ms = times_.admit(line.timestamp ? parse_timestamp_ms(*line.timestamp) : std::nullopt);
        if (!at_ms) {
            ++out_.warnings.events_without_timestamp;
            return;
        }
        out_.first_ms = out_.first_ms ? std::min(*out_.first_ms, *at_ms) : *at_ms;
        out_.last_ms = out_.last_ms ? std::max(*out_.last_ms, *at_ms) : *at_ms;
        if (!out_.workspace_hash && line.cwd) {
            out_.workspace_hash = short_hash(*line.cwd);
            if (auto name = folder_name(*line.cwd, qwenwork::kProjectNameChars); !name.empty())
                out_.project_name = std::move(name);
        }
        add_events(line, type, *at_ms);
    }

    qwenwork::Transcript finish() {
        for (const auto& [id, response] : responses_) out_.events[response.event].usage = response.usage.usage();
        return std::move(out_);
    }

private:
    void add_events(const Line& line, std::string_view type, std::int64_t at_ms) {
        if (type == "user") {
            add_user(line, at_ms);
        } else if (type == "assistant") {
            add_assistant(line, at_ms);
        } else if (std::ranges::find(kKnownTypes, type) == kKnownTypes.end()) {
            out_.warnings.count_unknown(type);
        }
    }

    // Only prompts open turns: tool results answer calls, an interruption ends the turn it stops, and meta lines
    // and echoes of local commands stay inside the turn they occur in.
    void add_user(const Line& line, std::int64_t at_ms) {
        SourceEvent event{.at_ms = at_ms, .kind = StepKind::tool_result};
        for (const auto& block : line.blocks) {
            if (block.type != "tool_result") continue;
            event.tool_results.push_back(ToolResultRef{std::string(block.tool_use_id.value_or("")), block.is_error});
        }
        const bool answers_calls = !event.tool_results.empty();
        if (answers_calls) out_.events.push_back(std::move(event));
        if (line.is_meta) return;
        const std::string_view text = trim_ascii(line.text.value_or(""));
        if (std::ranges::find(kInterruptions, text) != kInterruptions.end()) {
            out_.events.push_back(SourceEvent{.at_ms = at_ms,
                                              .kind = StepKind::turn_end,
                                              .end_reason = std::string(kUserInterruptedReason),
                                              .interrupts = true});
        } else if (!answers_calls && !is_echo(text)) {
            out_.events.push_back(SourceEvent{.at_ms = at_ms, .kind = StepKind::user_prompt});
        }
    }

    static bool is_echo(std::string_view text) {
        return std::ranges::any_of(kEchoTags, [&](std::string_view tag) { return text.starts_with(tag); });
    }

    // Until the transcript ends, a response's usage may still be replaced by a later line of it.
    void add_usage(const Line& line, std::size_t event) {
        if (!line.usage.any() || line.bad_message_id) return;
        if (!line.message_id) {
            out_.events[event].usage = line.usage.usage();
            return;
        }
        auto [it, added] = responses_.try_emplace(std::string(*line.message_id), Response{event, line.usage});
        if (added) return;
        // The earlier line's figures are superseded, as the turn builder counts a repeated usage record.
        ++out_.warnings.duplicate_usage_records;
        it->second.event = event;
        it->second.usage.update(line.usage);
    }

    void add_assistant(const Line& line, std::int64_t at_ms) {
        SourceEvent& event = out_.events.emplace_back();
        event.at_ms = at_ms;
        event.kind = StepKind::model_output;
        if (line.model) event.model = std::string(*line.model);
        event.has_error = line.api_error;
        for (const auto& block : line.blocks) {
            if (block.type != "tool_use") continue;
            event.tool_calls.push_back(
                ToolCall{std::string(block.id.value_or("")), std::string(block.name.value_or("<unnamed>")), false});
        }
        add_usage(line, out_.events.size() - 1);
        if (line.stop_reason && std::ranges::find(kEndReasons, *line.stop_reason) != kEndReasons.end()) {
            out_.events.push_back(
                SourceEvent{.at_ms = at_ms, .kind = StepKind::turn_end, .end_reason = std::string(*line.stop_reason)});
        }
    }

    struct Response {
        std::size_t event; // index into out_.events of its last line with usage
        LineUsage usage;
    };

    simdjson::dom::parser parser_;
    bool sidechain_known_ = false;
    EventShapes shapes_;
    PlausibleTimes times_ = PlausibleTimes::from_clock();
    qwenwork::Transcript out_;
    std::unordered_map<std::string, Response> responses_;
};

} // namespace

namespace qwenwork {

Result<Transcript> read_transcript(const std::filesystem::path& path) {
    TranscriptReader reader;
    auto read = for_each_line(path, [&](std::string_view line) { reader.line(line); });
    if (!read) return std::unexpected(read.error());
    auto transcript = reader.finish();
    transcript.warnings.skipped_lines += *read;
    return transcript;
}

std::string Transcript::own_id(const std::filesystem::path& path) const {
    const auto& id = sidechain ? agent_id : session_id;
    return id.value_or(path.stem().string());
}

std::optional<std::string> sniff_session_id(const std::filesystem::path& path) {
    simdjson::dom::parser parser;
    std::optional<std::string> session_id;
    std::optional<std::string> agent_id;
    std::optional<bool> sidechain;
    const auto text_of = [](element object, std::string_view key) -> std::optional<std::string> {
        element value;
        if (object.at_key(key).get(value) != simdjson::SUCCESS || !value.is_string()) return std::nullopt;
        return std::string(value.get_string().value_unsafe());
    };
    int lines = 0;
    (void)for_each_line_while(
        path,
        [&](std::string_view text) {
            if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
            element root;
            if (parser.parse(text.data(), text.size(), false).get(root) == simdjson::SUCCESS && root.is_object()) {
                if (!session_id) session_id = text_of(root, "sessionId");
                if (!agent_id) agent_id = text_of(root, "agentId");
                element flag;
                if (!sidechain && root.at_key("isSidechain").get(flag) == simdjson::SUCCESS)
                    sidechain = read_flag(flag);
            }
            // Read on until the line that names the session, and for a subagent's transcript its agent too.
            const bool known = sidechain.value_or(false) ? agent_id.has_value() : session_id.has_value();
            return !known && ++lines < kSniffLines;
        },
        kSniffRead);
    if (sidechain.value_or(false)) return agent_id ? agent_id : std::optional(path.stem().string());
    return session_id;
}

Result<ParsedSource> parse_transcript(const SourceRef& source) {
    auto transcript = read_transcript(source.path);
    if (!transcript) return std::unexpected(transcript.error());
    auto built = build_turns(transcript->events);
    transcript->warnings += built.warnings;

    SessionRecord session;
    session.session_id = transcript->own_id(source.path);
    if (transcript->sidechain) {
        // A subagent's transcript names its parent's session in every line and itself by its agent id.
        session.kind = SessionKind::subagent;
        session.parent_session_id = transcript->session_id;
    }
    session.group_name = std::move(transcript->project_name);
    session.started_ms = transcript->first_ms;
    session.ended_ms = transcript->last_ms;
    session.workspace_hash = std::move(transcript->workspace_hash);
    session.turns = std::move(built.turns);

    ParsedSource parsed;
    parsed.agent = Agent::qwenwork;
    parsed.path_hash = path_hash(source.path);
    parsed.session_id = session.session_id;
    parsed.kind = session.kind;
    parsed.byte_size = static_cast<std::int64_t>(source.byte_size);
    parsed.mtime_ms = source.mtime_ms;
    parsed.event_count = transcript->event_count;
    parsed.first_event_ms = transcript->first_ms;
    parsed.last_event_ms = transcript->last_ms;
    parsed.warnings = std::move(transcript->warnings);
    parsed.structure = std::move(transcript->structure);
    parsed.sessions.push_back(std::move(session));
    return parsed;
}

} // namespace qwenwork
} // namespace runtally
