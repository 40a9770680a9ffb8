// Parsing one WorkBuddy transcript: every line becomes at most one SourceEvent; the turn builder does the rest.

#include "adapters/json_lines.hpp"
#include "adapters/lenient.hpp"
#include "adapters/line_reader.hpp"
#include "adapters/workbuddy/workbuddy.hpp"
#include "model/hash.hpp"
#include "model/text.hpp"
#include "model/timestamp.hpp"
#include "turns/turn_builder.hpp"

#include <array>
#include <cmath>
#include <limits>

namespace runtally {
namespace {

using simdjson::dom::element;
using simdjson::dom::object;

constexpr std::string_view kTitleSuffix = "/sessionTitle";
constexpr std::string_view kNoType = "<none>";
// Known types that add no event and are not reported as unknown. Their lines still count as events
// of the file and enter the fingerprint, and take_title reads two of them.
constexpr std::array<std::string_view, 6> kIgnoredTypes = {
    "ai-title", "session-meta", "model-usage", "credit-usage", "resend-fork-notice", "file-history-snapshot"};

// Sum of one number over a list of detail objects; absent when none carries it.
bool read_detail_sum(element value, std::string_view key, std::optional<double>& out) {
    // A null leaves the sum absent and is fine, while any other value that is not a list makes the
    // caller reject the whole line.
    if (value.is_null()) return true;
    if (!value.is_array()) return false;
    const simdjson::dom::array items = value.get_array().value_unsafe();
    for (element item : items) {
        std::optional<object> detail;
        if (!read_object(item, detail) || !detail) return false;
        element number;
        if (detail->at_key(key).get(number) != simdjson::SUCCESS) continue;
        // Items of 100, none and 20 give 120. If no item carries the number, `out` stays empty
        // instead of becoming 0, so "not reported" and "zero" remain distinct.
        if (auto n = read_number(number)) out = out.value_or(0) + *n;
    }
    return true;
}

// What is kept of providerData. `model` is a view into the parsed line, so it has to be copied
// before the next line is parsed.
struct Provider {
    std::optional<std::string_view> model;
    std::optional<double> credit;
    std::optional<double> input_tokens;
    std::optional<double> output_tokens;
    std::optional<double> cached_tokens;
    std::optional<double> reasoning_tokens;
    bool has_error = false;
    bool result_is_error = false;
};

// Returning false drops the whole line, so that is kept for text, objects and lists of the wrong
// shape. A number that cannot be read only leaves its field empty, and unknown keys are passed
// over.
bool read_provider(object obj, Provider& out) {
    for (auto [key, value] : obj) {
        if (key == "model") {
            if (!read_text_field(value, out.model)) return false;
        } else if (key == "error") {
            // The key alone sets the mark; its value is not looked at.
            out.has_error = true;
        } else if (key == "rawUsage") {
            std::optional<object> raw;
            if (!read_object(value, raw)) return false;
            element credit;
            if (raw && raw->at_key("credit").get(credit) == simdjson::SUCCESS) out.credit = read_number(credit);
        } else if (key == "usage") {
            std::optional<object> usage;
            if (!read_object(value, usage)) return false;
            if (!usage) continue;
            for (auto [ukey, uvalue] : *usage) {
                if (ukey == "inputTokens") {
                    out.input_tokens = read_number(uvalue);
                } else if (ukey == "outputTokens") {
                    out.output_tokens = read_number(uvalue);
                } else if (ukey == "inputTokensDetails") {
                    if (!read_detail_sum(uvalue, "cached_tokens", out.cached_tokens)) return false;
                } else if (ukey == "outputTokensDetails") {
                    if (!read_detail_sum(uvalue, "reasoning_tokens", out.reasoning_tokens)) return false;
                }
            }
        } else if (key == "toolResult") {
            std::optional<object> result;
            if (!read_object(value, result)) return false;
            element raw_value;
            // Without a rawResponse the result is not marked as an error here, and add_event goes
            // by the line's status alone.
            if (!result || result->at_key("rawResponse").get(raw_value) != simdjson::SUCCESS) continue;
            std::optional<object> raw;
            if (!read_object(raw_value, raw)) return false;
            element flag;
            if (raw && raw->at_key("is_error").get(flag) == simdjson::SUCCESS) {
                out.result_is_error = read_flag(flag).value_or(false);
            }
        }
    }
    return true;
}

// The fields of one line that the adapter reads.
struct Line {
    // The views, objects and elements in here point into the document held by the parser, which
    // the next parse overwrites. A Line must therefore be used up within the call that read it.
    std::optional<std::string_view> type;
    std::optional<std::string_view> role;
    std::optional<std::string_view> name;
    std::optional<std::string_view> status;
    std::optional<std::string_view> call_id;
    std::optional<std::string_view> cwd;
    std::optional<std::string_view> stop_reason;
    std::optional<double> timestamp;
    std::optional<double> context_tokens;
    std::optional<Provider> provider;
    std::optional<object> usage_by_category;
    std::optional<element> ai_title;
    std::optional<element> meta;
    std::optional<element> arguments;
};

bool read_line(object obj, Line& line) {
    for (auto [key, value] : obj) {
        if (key == "type") {
            if (!read_text_field(value, line.type)) return false;
        } else if (key == "role") {
            if (!read_text_field(value, line.role)) return false;
        } else if (key == "name") {
            if (!read_text_field(value, line.name)) return false;
        } else if (key == "status") {
            if (!read_text_field(value, line.status)) return false;
        } else if (key == "callId") {
            if (!read_text_field(value, line.call_id)) return false;
        } else if (key == "cwd") {
            if (!read_text_field(value, line.cwd)) return false;
        } else if (key == "stopReason") {
            if (!read_text_field(value, line.stop_reason)) return false;
        } else if (key == "timestamp") {
            line.timestamp = read_number(value);
        } else if (key == "contextTokens") {
            line.context_tokens = read_number(value);
        } else if (key == "providerData") {
            std::optional<object> provider;
            if (!read_object(value, provider)) return false;
            // A null providerData leaves `provider` empty, which usage_of takes as no usage at
            // all.
            if (provider) {
                line.provider.emplace();
                if (!read_provider(*provider, *line.provider)) return false;
            }
        } else if (key == "usageByCategory") {
            if (!read_object(value, line.usage_by_category)) return false;
        } else if (key == "aiTitle") {
            // aiTitle, meta and arguments are kept as raw elements and checked where they are
            // used, so an odd type in them does not cost the line.
            line.ai_title = value;
        } else if (key == "meta") {
            line.meta = value;
        } else if (key == "arguments") {
            line.arguments = value;
        }
    }
    return true;
}

std::optional<std::string> text_of(std::optional<element> value) {
    if (!value || !value->is_string()) return std::nullopt;
    return std::string(value->get_string().value_unsafe());
}

// Gathers one transcript. Pass the lines to line() in file order, then call finish() once: it
// builds the turns from all events together and moves the gathered state out, so the parser is
// spent afterwards.
class TranscriptParser {
public:
    TranscriptParser(const SourceRef& source, bool keep_titles) : source_(source), keep_titles_(keep_titles) {}

    void line(std::string_view text) {
        const auto found = line_object(parser_, text, warnings_);
        if (!found) return;
        const object obj = *found;
        Line line;
        // A line refused here counts only as skipped: it is missing from event_count_ and from the
        // fingerprint.
        if (!read_line(obj, line)) {
            ++warnings_.skipped_lines;
            return;
        }
        ++event_count_;
        const std::string_view kind_key = kind_key_of(line);
        // Done before the time is checked, so a line without a usable timestamp still adds to the
        // fingerprint and can still supply a title.
        shapes_.record(structure_, kind_key, obj);
        if (keep_titles_) take_title(line);
        const auto time = times_.admit(line.timestamp ? std::optional(whole_ms(*line.timestamp)) : std::nullopt);
        // Without a time the line cannot be placed among the others, so it is counted and yields
        // no event.
        if (!time) {
            ++warnings_.events_without_timestamp;
            return;
        }
        const std::int64_t at_ms = *time;
        // Takes the smallest and largest time, not those of the first and last line, as lines need
        // not be in time order: 500, 300, 900 gives 300 and 900.
        first_ms_ = first_ms_ ? std::min(*first_ms_, at_ms) : at_ms;
        last_ms_ = last_ms_ ? std::max(*last_ms_, at_ms) : at_ms;
        // The first timed line with a cwd decides, and later changes of folder are ignored. Only
        // the hash is kept, not the path.
        if (!workspace_hash_ && line.cwd) workspace_hash_ = short_hash(*line.cwd);
        add_event(line, kind_key, at_ms);
    }

    ParsedSource finish() {
        auto built = build_turns(events_);
        // Added to the parser's own counts, because warnings_ as a whole is moved into the result
        // below.
        warnings_.orphan_tool_results += built.warnings.orphan_tool_results;
        warnings_.orphan_model_events += built.warnings.orphan_model_events;
        warnings_.out_of_order_events += built.warnings.out_of_order_events;
        warnings_.duplicate_usage_records += built.warnings.duplicate_usage_records;

        SessionRecord session;
        // The id is the file name without its extension, the same text that list_sources compares
        // with the deleted ids. A subagent is thus named after its own file and tied to its
        // session by parent_session_id.
        session.session_id = source_.path.stem().string();
        session.kind = source_.kind;
        session.parent_session_id = source_.parent_session_id;
        session.started_ms = first_ms_;
        session.ended_ms = last_ms_;
        session.workspace_hash = workspace_hash_;
        session.title = std::move(title_);
        session.turns = std::move(built.turns);

        ParsedSource parsed;
        parsed.agent = Agent::workbuddy;
        parsed.path_hash = path_hash(source_.path);
        // Has to be copied before `session` is moved into the list further down.
        parsed.session_id = session.session_id;
        parsed.kind = source_.kind;
        parsed.byte_size = static_cast<std::int64_t>(source_.byte_size);
        parsed.mtime_ms = source_.mtime_ms;
        parsed.event_count = event_count_;
        parsed.first_event_ms = first_ms_;
        parsed.last_event_ms = last_ms_;
        parsed.warnings = std::move(warnings_);
        parsed.sessions.push_back(std::move(session));
        parsed.structure = std::move(structure_);
        return parsed;
    }

private:
    // The type key of a line: its type, "message:<role>" for messages, "<none>" without a type. It names the
    // line's kind in the fingerprint and in unknown_event_types.
    std::string_view kind_key_of(const Line& line) {
        if (!line.type) return kNoType;
        if (*line.type != "message") return *line.type;
        // The joined key lives in a member so that the returned view stays valid after this call,
        // until the next message line overwrites it. A message without a role gives "message:",
        // which add_event counts as unknown.
        kind_buffer_.assign("message:");
        kind_buffer_.append(line.role.value_or(""));
        return kind_buffer_;
    }

    // An ai-title line always replaces the title, so the last one that is not blank wins. A
    // session-meta line only fills a gap: it never replaces a title, but a later ai-title replaces
    // the one it gave.
    void take_title(const Line& line) {
        if (line.type == "ai-title") {
            if (auto text = text_of(line.ai_title)) {
                auto title = trim_and_cut(*text, workbuddy::kTitleChars);
                if (!title.empty()) title_ = std::move(title);
            }
        } else if (line.type == "session-meta" && !title_ && line.meta && line.meta->is_object()) {
            const object meta = line.meta->get_object().value_unsafe();
            for (auto [key, value] : meta) {
                if (!workbuddy::is_session_title_key(key)) continue;
                if (value.is_string()) {
                    auto title = trim_and_cut(value.get_string().value_unsafe(), workbuddy::kTitleChars);
                    if (!title.empty()) title_ = std::move(title);
                }
                // Only the first matching key is considered, even if its value was not usable
                // text.
                break;
            }
        }
    }

    // Gives the name under which a call is recorded. Calls of Skill are told apart by the skill
    // they load: a skill named "pdf" gives "Skill::pdf". Whenever that name cannot be read or is
    // blank, plain "Skill" remains.
    std::string tool_name(const Line& line) {
        if (!line.name) return "<unnamed>";
        if (*line.name != "Skill" || !line.arguments) return std::string(*line.name);
        // The skill's name sits in the arguments, which are an object or a JSON text holding one.
        element args = *line.arguments;
        if (args.is_string()) {
            const auto text = args.get_string().value_unsafe();
            // Needs a parser of its own: parsing with parser_ would overwrite the document that
            // `line` still points into. The `true` lets simdjson copy the text into a buffer with
            // the padding it requires.
            if (args_parser_.parse(text.data(), text.size(), true).get(args) != simdjson::SUCCESS) return "Skill";
        }
        element skill;
        if (!args.is_object() || args.at_key("skill").get(skill) != simdjson::SUCCESS || !skill.is_string()) {
            return "Skill";
        }
        const auto name = cut_chars(trim_text(skill.get_string().value_unsafe()), workbuddy::kSkillChars);
        if (name.empty()) return "Skill";
        return "Skill::" + std::string(name);
    }

    static std::optional<Usage> usage_of(const std::optional<Provider>& provider) {
        if (!provider) return std::nullopt;
        Usage usage;
        usage.input_tokens = provider->input_tokens;
        usage.output_tokens = provider->output_tokens;
        usage.cached_tokens = provider->cached_tokens;
        usage.reasoning_tokens = provider->reasoning_tokens;
        if (provider->credit) {
            usage.cost = provider->credit;
            usage.cost_unit = "credit";
        }
        // Either part is enough, so a step that reports only credits still has a usage. With
        // neither, the result is empty rather than a Usage without figures.
        if (!usage.has_tokens() && !usage.cost) return std::nullopt;
        return usage;
    }

    void add_model_output(const Line& line, std::int64_t at_ms) {
        SourceEvent& event = events_.emplace_back();
        event.at_ms = at_ms;
        event.kind = StepKind::model_output;
        event.usage = usage_of(line.provider);
        if (line.provider) {
            if (line.provider->model) event.model = std::string(*line.provider->model);
            event.has_error = line.provider->has_error;
        }
        // Reasoning and assistant messages share this path but carry no call, so the tool call is
        // added for this type alone.
        if (line.type == "function_call") {
            auto name = tool_name(line);
            // These two tools wait for the user, and the flag lets that time be counted apart from
            // working time. It is set before `name` is moved into the call.
            const bool waits = name == "AskUserQuestion" || name == "ExitPlanMode";
            event.tool_calls.push_back(ToolCall{std::string(line.call_id.value_or("")), std::move(name), waits});
        }
    }

    // Turns a timed line into at most one event. Messages are told apart by kind_key, which
    // includes the role, and the other lines by their bare type.
    void add_event(const Line& line, std::string_view kind_key, std::int64_t at_ms) {
        const std::string_view type = line.type.value_or(kNoType);
        if (kind_key == "message:user") {
            events_.push_back(SourceEvent{.at_ms = at_ms, .kind = StepKind::user_prompt});
        } else if (kind_key == "message:assistant" || type == "reasoning" || type == "function_call") {
            add_model_output(line, at_ms);
        } else if (type == "function_call_result") {
            // A missing status counts as an error too, since an empty optional differs from
            // "completed". A completed call can still be one: "completed" with is_error true in
            // the provider data gives an error.
            bool is_error = line.status != "completed";
            if (!is_error && line.provider) is_error = line.provider->result_is_error;
            SourceEvent& event = events_.emplace_back();
            event.at_ms = at_ms;
            event.kind = StepKind::tool_result;
            // The call id ties the result to its function_call. A missing id becomes an empty
            // string on both sides.
            event.tool_results.push_back(ToolResultRef{std::string(line.call_id.value_or("")), is_error});
        } else if (type == "context-usage") {
            ContextUsage context;
            context.total_tokens = line.context_tokens;
            if (line.usage_by_category) context_categories(*line.usage_by_category, context);
            events_.push_back(SourceEvent{.at_ms = at_ms, .kind = StepKind::context_snapshot, .context = context});
        } else if (type == "acp-terminal-state") {
            SourceEvent& event = events_.emplace_back();
            event.at_ms = at_ms;
            event.kind = StepKind::turn_end;
            if (line.stop_reason) event.end_reason = std::string(*line.stop_reason);
        } else if (std::ranges::find(kIgnoredTypes, type) == kIgnoredTypes.end()) {
            // Reached by types that are neither handled above nor in kIgnoredTypes, and by
            // messages of other roles. A role "system" is counted as "message:system".
            warnings_.count_unknown(kind_key);
        }
    }

    // Copies the categories it knows and passes over others. The total comes from contextTokens
    // and is not recomputed, so the parts need not add up to it.
    static void context_categories(object categories, ContextUsage& context) {
        for (auto [key, value] : categories) {
            if (key == "systemPrompt") {
                context.system_prompt_tokens = read_number(value);
            } else if (key == "conversation") {
                context.conversation_tokens = read_number(value);
            } else if (key == "tools") {
                context.tools_tokens = read_number(value);
            } else if (key == "mcp") {
                context.mcp_tokens = read_number(value);
            } else if (key == "skills") {
                context.skills_tokens = read_number(value);
            }
        }
    }

    // Held by reference, so the SourceRef must outlive the parser.
    const SourceRef& source_;
    bool keep_titles_;
    simdjson::dom::parser parser_;
    simdjson::dom::parser args_parser_;
    std::string kind_buffer_;
    EventShapes shapes_;
    std::vector<SourceEvent> events_;
    Warnings warnings_;
    Structure structure_;
    std::int64_t event_count_ = 0;
    PlausibleTimes times_ = PlausibleTimes::from_clock();
    std::optional<std::int64_t> first_ms_;
    std::optional<std::int64_t> last_ms_;
    std::optional<std::string> workspace_hash_;
    std::optional<std::string> title_;
};

} // namespace

namespace workbuddy {

// Accepts exactly one part before the suffix: "x/sessionTitle" matches, while "/sessionTitle" and
// "x/y/sessionTitle" do not.
bool is_session_title_key(std::string_view key) {
    if (!key.ends_with(kTitleSuffix)) return false;
    const auto vendor = key.substr(0, key.size() - kTitleSuffix.size());
    return !vendor.empty() && vendor.find('/') == std::string_view::npos;
}

Result<ParsedSource> parse_transcript(const SourceRef& source, bool keep_titles) {
    TranscriptParser parser(source, keep_titles);
    auto read = for_each_line(source.path, [&](std::string_view line) { parser.line(line); });
    // A failed read discards everything gathered so far, so callers get a whole transcript or an
    // error, not a part of one.
    if (!read) return std::unexpected(read.error());
    auto parsed = parser.finish();
    // Lines that the reader itself skipped never reached line(), so their number is added to the
    // parser's own count.
    parsed.warnings.skipped_lines += *read;
    return parsed;
}

} // namespace workbuddy

Result<ParsedSource> WorkBuddyAdapter::parse(const SourceRef& source, const std::filesystem::path&,
                                             bool keep_titles) const {
    return workbuddy::parse_transcript(source, keep_titles);
}

} // namespace runtally
