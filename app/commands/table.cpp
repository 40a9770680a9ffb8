#include "commands/table.hpp"

#include "adapters/capabilities.hpp"
#include "commands/args.hpp"
#include "commands/encode.hpp"
#include "metrics/alerts.hpp"
#include "metrics/benchmarks.hpp"
#include "metrics/detail.hpp"
#include "metrics/listings.hpp"
#include "metrics/overview.hpp"
#include "metrics/projects.hpp"
#include "metrics/reports.hpp"
#include "metrics/save_export.hpp"
#include "metrics/search.hpp"
#include "metrics/subagents.hpp"
#include "metrics/trend.hpp"
#include "platform/reveal.hpp"
#include "store/clock.hpp"
#include "store/fingerprints.hpp"
#include "store/scan.hpp"
#include "store/settings.hpp"
#include "store/status.hpp"
#include "update/client.hpp"

#include <algorithm>
#include <array>

namespace runtally::commands {
namespace {

Result<Work> decode_scan(const ArgReader& args, Context& context) {
    auto force = args.boolean("force");
    if (!force) return std::unexpected(force.error());
    // The scan locks the store itself, after claiming the scanning flag.
    return Work{FreeWork{[&context, force = *force]() -> Result<Json> {
        auto report = scan_now(context.state, ScanOptions{.agents = {}, .roots = {}, .force = force}, context.events);
        if (!report) return std::unexpected(report.error());
        return to_json(*report);
    }}};
}

Result<Work> decode_app_version(const ArgReader&, Context&) {
    return Work{FreeWork{[]() -> Result<Json> { return Json(kAppVersion); }}};
}

Result<Work> decode_coverage(const ArgReader&, Context&) {
    return Work{FreeWork{[]() -> Result<Json> { return coverage(); }}};
}

Result<Work> decode_status(const ArgReader&, Context& context) {
    // Installed versions come from child processes: ask for them before taking the store, not while holding it.
    return Work{FreeWork{[&context]() {
        const auto sources = describe_sources();
        return context.state.with_reader([&](Db& db) -> Result<Json> {
            auto status = source_status(db, sources);
            if (!status) return std::unexpected(status.error());
            return json_array(*status, &source_status_json);
        });
    }}};
}

Result<Work> decode_review(const ArgReader& args, Context&) {
    auto agent = args.agent("agent");
    if (!agent) return std::unexpected(agent.error());
    return Work{StoreWork{[agent = *agent](Db& db) -> Result<Json> {
        if (auto s = review_fingerprint(db, agent); !s) return std::unexpected(s.error());
        return Json(nullptr);
    }}};
}

Json label_or_null(const std::optional<std::string>& label) { return label ? Json(*label) : Json(nullptr); }

Result<Work> decode_settings(const ArgReader&, Context&) {
    return Work{ReadWork{[](Db& db) -> Result<Json> {
        auto show = read_show_titles(db);
        if (!show) return std::unexpected(show.error());
        return Json{{"show_titles", *show}};
    }}};
}

Result<Work> decode_set_show_titles(const ArgReader& args, Context&) {
    auto show = args.boolean("show");
    if (!show) return std::unexpected(show.error());
    return Work{StoreWork{[show = *show](Db& db) -> Result<Json> {
        if (auto s = write_show_titles(db, show); !s) return std::unexpected(s.error());
        return Json{{"show_titles", show}};
    }}};
}

Result<Work> decode_set_benchmark(const ArgReader& args, Context&) {
    auto id = args.integer("id");
    if (!id) return std::unexpected(id.error());
    auto label = args.text_or_null("label");
    if (!label) return std::unexpected(label.error());
    return Work{StoreWork{[id = *id, label = *label](Db& db) -> Result<Json> {
        auto stored = set_turn_benchmark(db, id, label);
        if (!stored) return std::unexpected(stored.error());
        return label_or_null(*stored);
    }}};
}

Result<Work> decode_set_task_benchmark(const ArgReader& args, Context&) {
    auto session = args.integer("sessionRowid");
    if (!session) return std::unexpected(session.error());
    auto label = args.text_or_null("label");
    if (!label) return std::unexpected(label.error());
    return Work{StoreWork{[session = *session, label = *label](Db& db) -> Result<Json> {
        auto stored = set_task_benchmark(db, session, label);
        if (!stored) return std::unexpected(stored.error());
        return label_or_null(*stored);
    }}};
}

Result<Work> decode_benchmark_labels(const ArgReader&, Context&) {
    return Work{ReadWork{[](Db& db) -> Result<Json> {
        auto labels = benchmark_labels(db);
        if (!labels) return std::unexpected(labels.error());
        return Json(*labels);
    }}};
}

Result<Work> decode_benchmarks(const ArgReader&, Context&) {
    return Work{ReadWork{[](Db& db) -> Result<Json> {
        auto groups = compare_benchmarks(db);
        if (!groups) return std::unexpected(groups.error());
        return json_array(*groups, &benchmark_group_json);
    }}};
}

Result<Work> decode_clear_store(const ArgReader&, Context&) {
    return Work{StoreWork{[](Db& db) -> Result<Json> {
        if (auto s = clear_store(db); !s) return std::unexpected(s.error());
        return Json(nullptr);
    }}};
}

Result<Work> decode_save_export(const ArgReader& args, Context&) {
    auto filename = args.text("filename");
    if (!filename) return std::unexpected(filename.error());
    auto content = args.text("content");
    if (!content) return std::unexpected(content.error());
    return Work{FreeWork{[filename = std::move(*filename), content = std::move(*content)]() -> Result<Json> {
        auto path = save_export(filename, content);
        if (!path) return std::unexpected(path.error());
        return Json(path->string());
    }}};
}

Result<Work> decode_reveal_in_finder(const ArgReader& args, Context&) {
    auto path = args.text("path");
    if (!path) return std::unexpected(path.error());
    return Work{FreeWork{[path = std::move(*path)]() -> Result<Json> {
        if (auto s = reveal_file(path); !s) return std::unexpected(s.error());
        return Json(nullptr);
    }}};
}

Result<Work> decode_check_update(const ArgReader&, Context&) {
    return Work{FreeWork{[]() { return check_update(default_updater_options()); }}};
}

Result<Work> decode_install_update(const ArgReader& args, Context& context) {
    auto url = args.text("downloadUrl");
    if (!url) return std::unexpected(url.error());
    auto sha256 = args.optional_text("sha256");
    if (!sha256) return std::unexpected(sha256.error());
    return Work{FreeWork{[&context, url = std::move(*url), sha256 = std::move(*sha256)]() -> Result<Json> {
        auto installed = install_update(default_updater_options(), url, sha256, [&context](const UpdateProgress& p) {
            context.events.emit(kUpdateProgressEvent, to_json(p));
        });
        if (!installed) return std::unexpected(installed.error());
        // The apply script waits for this process to end before it replaces the bundle.
        if (context.request_exit) context.request_exit(0);
        return Json(nullptr);
    }}};
}

Result<Work> decode_tasks(const ArgReader& args, Context& context) {
    auto filter = args.filter("filter");
    if (!filter) return std::unexpected(filter.error());
    auto limit = args.page_limit("limit");
    if (!limit) return std::unexpected(limit.error());
    // Where the page starts; absent, the list starts at its first row.
    auto offset = args.optional_integer("offset", 0);
    if (!offset) return std::unexpected(offset.error());
    return Work{ReadWork{[filter = *filter, limit = *limit, offset = offset->value_or(0),
                          summary = context.summary](Db& db) -> Result<Json> {
        // The context's summary ranks the tasks without reading every turn; the same ranking either way.
        auto ranked = summary ? summary->ranked_tasks(db, filter) : rank_tasks(db, filter);
        if (!ranked) return std::unexpected(ranked.error());
        auto tasks = list_ranked_tasks(db, filter, *ranked, limit, offset);
        if (!tasks) return std::unexpected(tasks.error());
        return json_array(*tasks, &task_json);
    }}};
}

Result<Work> decode_task(const ArgReader& args, Context&) {
    auto rowid = args.integer("sessionRowid");
    if (!rowid) return std::unexpected(rowid.error());
    return Work{ReadWork{[rowid = *rowid](Db& db) -> Result<Json> {
        auto task = load_task(db, rowid);
        if (!task) return std::unexpected(task.error());
        return json_or_null(*task, &task_detail_json);
    }}};
}

Result<Work> decode_subagents(const ArgReader& args, Context&) {
    auto rowid = args.integer("sessionRowid");
    if (!rowid) return std::unexpected(rowid.error());
    return Work{ReadWork{[rowid = *rowid](Db& db) -> Result<Json> {
        auto links = load_subagent_links(db, rowid);
        if (!links) return std::unexpected(links.error());
        return json_or_null(*links, &subagent_links_json);
    }}};
}

Result<Work> decode_turns(const ArgReader& args, Context&) {
    auto filter = args.filter("filter");
    if (!filter) return std::unexpected(filter.error());
    auto limit = args.page_limit("limit");
    if (!limit) return std::unexpected(limit.error());
    // Where the page starts; absent, the list starts at its first row.
    auto offset = args.optional_integer("offset", 0);
    if (!offset) return std::unexpected(offset.error());
    return Work{ReadWork{[filter = *filter, limit = *limit, offset = offset->value_or(0)](Db& db) -> Result<Json> {
        auto turns = list_turns(db, filter, limit, offset);
        if (!turns) return std::unexpected(turns.error());
        return json_array(*turns, &turn_row_json);
    }}};
}

Result<Work> decode_count(const ArgReader& args, Context&) {
    auto filter = args.filter("filter");
    if (!filter) return std::unexpected(filter.error());
    return Work{ReadWork{[filter = *filter](Db& db) -> Result<Json> {
        auto count = count_turns(db, filter);
        if (!count) return std::unexpected(count.error());
        return Json(*count);
    }}};
}

Result<Work> decode_trend(const ArgReader& args, Context& context) {
    auto filter = args.filter("filter");
    if (!filter) return std::unexpected(filter.error());
    // By day unless asked; "hour" suits a window of a day or two.
    auto step_text = args.optional_text("step");
    if (!step_text) return std::unexpected(step_text.error());
    TrendStep step = TrendStep::day;
    if (*step_text && **step_text == "hour") {
        step = TrendStep::hour;
    } else if (*step_text && **step_text != "day") {
        return std::unexpected(args.error("step", "应为 \"day\" 或 \"hour\""));
    }
    return Work{ReadWork{[filter = *filter, step, summary = context.summary](Db& db) -> Result<Json> {
        auto points = compute_trend(db, filter, step, now_ms(), summary);
        if (!points) return std::unexpected(points.error());
        return trend_json(step, *points);
    }}};
}

// A read of the turns a "filter" argument admits, from the context's summary when it has one.
template <class Compute, class Encode>
Result<Work> filter_read(const ArgReader& args, Context& context, Compute compute, Encode encode) {
    auto filter = args.filter("filter");
    if (!filter) return std::unexpected(filter.error());
    return Work{ReadWork{[filter = *filter, summary = context.summary, compute, encode](Db& db) -> Result<Json> {
        auto result = compute(db, filter, summary);
        if (!result) return std::unexpected(result.error());
        return encode(*result);
    }}};
}

Result<Work> decode_projects(const ArgReader& args, Context& context) {
    return filter_read(args, context, &compute_projects, &projects_json);
}

// A name among `names`, by its place in the enum's order.
template <class E, std::size_t N>
Result<E> choice(const ArgReader& args, std::string_view key, const std::array<std::string_view, N>& names,
                 E fallback) {
    auto text = args.optional_text(key);
    if (!text) return std::unexpected(text.error());
    if (!*text) return fallback;
    for (std::size_t i = 0; i < N; ++i) {
        if (names[i] == **text) return static_cast<E>(i);
    }
    std::string known;
    for (auto name : names) known += (known.empty() ? "" : "、") + std::string(name);
    return std::unexpected(args.error(key, "应为 " + known + " 之一：" + **text));
}

Result<bool> optional_flag(const ArgReader& args, std::string_view key, bool fallback) {
    if (!args.has(key)) return fallback;
    return args.boolean(key);
}

// The arguments every search shares: words, sort direction, page.
template <class Search> Status read_search_page(const ArgReader& args, Search& search) {
    auto query = args.optional_text("query");
    if (!query) return std::unexpected(query.error());
    search.query = query->value_or("");
    if (auto words = search_words(search.query); !words)
        return std::unexpected(args.error("query", words.error().message));
    auto descending = optional_flag(args, "descending", true);
    if (!descending) return std::unexpected(descending.error());
    search.descending = *descending;
    auto limit = args.page_limit("limit");
    if (!limit) return std::unexpected(limit.error());
    search.limit = *limit;
    auto offset = args.optional_integer("offset", 0);
    if (!offset) return std::unexpected(offset.error());
    search.offset = offset->value_or(0);
    return {};
}

constexpr std::array<std::string_view, 10> kTaskSorts = {"last_active", "name",          "turns",        "active",
                                                         "tool_calls",  "tool_failures", "model_errors", "input_tokens",
                                                         "cost",        "accounted"};
constexpr std::array<std::string_view, 10> kTurnSorts = {"started",       "duration",     "steps",      "tool_calls",
                                                         "tool_failures", "input_tokens", "model_time", "tool_time",
                                                         "wrap_up_time",  "accounted"};

Result<Work> decode_find_tasks(const ArgReader& args, Context& context) {
    auto filter = args.filter("filter");
    if (!filter) return std::unexpected(filter.error());
    TaskSearch search;
    if (auto s = read_search_page(args, search); !s) return std::unexpected(s.error());
    auto sort = choice(args, "sort", kTaskSorts, TaskSort::last_active);
    if (!sort) return std::unexpected(sort.error());
    search.sort = *sort;
    // Absent: every group; null: the ungrouped tasks.
    if (args.has("group")) {
        auto group = args.text_or_null("group");
        if (!group) return std::unexpected(group.error());
        search.group = *group;
    }
    // The ungrouped tasks of one workspace (null: of none known), as a project names them.
    if (args.has("workspace_hash")) {
        auto workspace = args.text_or_null("workspace_hash");
        if (!workspace) return std::unexpected(workspace.error());
        search.workspace_hash = *workspace;
    }
    return Work{ReadWork{[filter = *filter, search, summary = context.summary](Db& db) -> Result<Json> {
        auto page = find_tasks(db, filter, search, summary);
        if (!page) return std::unexpected(page.error());
        return task_page_json(*page);
    }}};
}

Result<Work> decode_task_alerts(const ArgReader& args, Context& context) {
    // "with_last_active": each task also says when it was last active, so the list can raise only what is new.
    auto last_active = optional_flag(args, "with_last_active", false);
    if (!last_active) return std::unexpected(last_active.error());
    return filter_read(args, context, &compute_alerts,
                       [with = *last_active](const AlertReport& report) { return alert_report_json(report, with); });
}

// {group: text} or {group: null, workspace_hash?: text | null}; no hash asked means every ungrouped session.
Result<ProjectScope> project_arg(const ArgReader& args) {
    auto value = args.value("project");
    if (!value) return std::unexpected(value.error());
    const Json& project = **value;
    if (!project.is_object()) return std::unexpected(args.error("project", "应为对象"));
    auto text_at = [&](const char* key) -> Result<std::optional<std::optional<std::string>>> {
        if (!project.contains(key)) return std::optional<std::optional<std::string>>{};
        if (project.at(key).is_null()) return std::optional<std::optional<std::string>>{std::optional<std::string>{}};
        if (!project.at(key).is_string())
            return std::unexpected(args.error("project", std::string("中 ") + key + " 应为文本或 null"));
        return std::optional<std::optional<std::string>>{project.at(key).get<std::string>()};
    };
    auto group = text_at("group");
    if (!group) return std::unexpected(group.error());
    auto workspace = text_at("workspace_hash");
    if (!workspace) return std::unexpected(workspace.error());
    if (group->has_value() && group->value().has_value()) return ProjectScope{**group, std::nullopt};
    return ProjectScope{std::nullopt, *workspace};
}

Result<Work> decode_find_turns(const ArgReader& args, Context& context) {
    auto filter = args.filter("filter");
    if (!filter) return std::unexpected(filter.error());
    TurnSearch search;
    if (auto s = read_search_page(args, search); !s) return std::unexpected(s.error());
    auto sort = choice(args, "sort", kTurnSorts, TurnSort::started);
    if (!sort) return std::unexpected(sort.error());
    search.sort = *sort;
    auto tool = args.optional_text("tool");
    if (!tool) return std::unexpected(tool.error());
    search.tool = *tool;
    auto model = args.optional_text("model");
    if (!model) return std::unexpected(model.error());
    search.model = *model;
    auto failed = optional_flag(args, "failed", false);
    if (!failed) return std::unexpected(failed.error());
    search.failed = *failed;
    auto waiting = optional_flag(args, "waiting", false);
    if (!waiting) return std::unexpected(waiting.error());
    search.waiting = *waiting;
    if (args.has("project")) {
        auto project = project_arg(args);
        if (!project) return std::unexpected(project.error());
        search.project = *project;
    }
    return Work{ReadWork{[filter = *filter, search, summary = context.summary](Db& db) -> Result<Json> {
        auto page = find_turns(db, filter, search, summary);
        if (!page) return std::unexpected(page.error());
        return turn_page_json(*page);
    }}};
}

// The overview from the context's summary when it has one: the same result, added up in memory.
Result<OverviewResult> overview_of(Db& db, const TurnFilter& filter, OverviewSummary* summary) {
    return summary ? summary->overview(db, filter) : compute_overview(db, filter);
}

Result<Work> decode_overview(const ArgReader& args, Context& context) {
    return filter_read(args, context, &overview_of, &overview_json);
}

Result<Work> decode_turn(const ArgReader& args, Context&) {
    auto id = args.integer("id");
    if (!id) return std::unexpected(id.error());
    return Work{ReadWork{[id = *id](Db& db) -> Result<Json> {
        auto detail = load_turn_detail(db, id);
        if (!detail) return std::unexpected(detail.error());
        return json_or_null(*detail, &turn_detail_json);
    }}};
}

Result<ExportFormat> read_format(const ArgReader& args) {
    auto text = args.text("format");
    if (!text) return std::unexpected(text.error());
    auto format = export_format_from_text(*text);
    if (!format) return std::unexpected(args.error("format", "应为 markdown 或 csv：" + *text));
    return *format;
}

Result<Work> decode_export_overview(const ArgReader& args, Context& context) {
    auto filter = args.filter("filter");
    if (!filter) return std::unexpected(filter.error());
    auto format = read_format(args);
    if (!format) return std::unexpected(format.error());
    return Work{ReadWork{[filter = *filter, format = *format, summary = context.summary](Db& db) -> Result<Json> {
        auto overview = overview_of(db, filter, summary);
        if (!overview) return std::unexpected(overview.error());
        return Json(render_overview(*overview, format));
    }}};
}

Result<Work> decode_export_turn(const ArgReader& args, Context&) {
    auto id = args.integer("id");
    if (!id) return std::unexpected(id.error());
    auto format = read_format(args);
    if (!format) return std::unexpected(format.error());
    return Work{ReadWork{[id = *id, format = *format](Db& db) -> Result<Json> {
        auto text = export_turn(db, id, format);
        if (!text) return std::unexpected(text.error());
        return Json(std::move(*text));
    }}};
}

constexpr Command kCommands[] = {
    {"scan", decode_scan},
    {"overview", decode_overview},
    {"export_overview", decode_export_overview},
    {"tasks", decode_tasks},
    {"task", decode_task},
    {"subagents", decode_subagents},
    {"turns", decode_turns},
    {"turn", decode_turn},
    {"export_turn", decode_export_turn},
    {"count", decode_count},
    {"trend", decode_trend},
    {"projects", decode_projects},
    {"find_tasks", decode_find_tasks},
    {"find_turns", decode_find_turns},
    {"task_alerts", decode_task_alerts},
    {"status", decode_status},
    {"review", decode_review},
    {"coverage", decode_coverage},
    {"settings", decode_settings},
    {"set_show_titles", decode_set_show_titles},
    {"set_benchmark", decode_set_benchmark},
    {"set_task_benchmark", decode_set_task_benchmark},
    {"benchmarks", decode_benchmarks},
    {"benchmark_labels", decode_benchmark_labels},
    {"clear_store", decode_clear_store},
    {"save_export", decode_save_export},
    {"reveal_in_finder", decode_reveal_in_finder},
    {"app_version", decode_app_version},
    {"check_update", decode_check_update},
    {"install_update", decode_install_update},
};

consteval bool names_are_unique() {
    for (std::size_t i = 0; i < std::size(kCommands); ++i) {
        for (std::size_t j = i + 1; j < std::size(kCommands); ++j) {
            if (kCommands[i].name == kCommands[j].name) return false;
        }
    }
    return true;
}
static_assert(names_are_unique(), "two commands share a name");

const Command* find_command(std::string_view name) {
    const auto it = std::ranges::find(kCommands, name, &Command::name);
    return it == std::end(kCommands) ? nullptr : &*it;
}

Error unknown_command(std::string_view name) { return Error::not_found("没有这个命令：" + std::string(name)); }

} // namespace

std::span<const Command> command_table() { return kCommands; }

namespace {

Result<Work> decode_work(std::string_view name, const Json& args, Context& context) {
    const Command* command = find_command(name);
    if (command == nullptr) return std::unexpected(unknown_command(name));
    if (!args.is_object())
        return std::unexpected(Error::argument("命令 " + std::string(name) + " 的参数必须是 JSON 对象"));
    return command->decode(ArgReader(command->name, args), context);
}

Result<Json> run_work(Work& work, Context& context) {
    if (auto* store_work = std::get_if<StoreWork>(&work)) return context.state.with_store(*store_work);
    if (auto* read_work = std::get_if<ReadWork>(&work)) return context.state.with_reader(read_work->run);
    return std::get<FreeWork>(work)();
}

Result<Json> parsed_args(std::string_view name, std::string_view args_text) {
    if (find_command(name) == nullptr) return std::unexpected(unknown_command(name));
    return parse_args(name, args_text);
}

} // namespace

Result<Json> dispatch(std::string_view name, const Json& args, Context& context) {
    auto work = decode_work(name, args, context);
    if (!work) return std::unexpected(work.error());
    return run_work(*work, context);
}

Result<Json> dispatch_text(std::string_view name, std::string_view args_text, Context& context) {
    auto args = parsed_args(name, args_text);
    if (!args) return std::unexpected(args.error());
    return dispatch(name, *args, context);
}

Result<StampedAnswer> dispatch_text_stamped(std::string_view name, std::string_view args_text, Context& context,
                                            std::string_view kept_stamp) {
    auto args = parsed_args(name, args_text);
    if (!args) return std::unexpected(args.error());
    auto work = decode_work(name, *args, context);
    if (!work) return std::unexpected(work.error());
    StampedAnswer answer;
    // Taken before the read begins, so a commit during it changes the next stamp and the answer is read again.
    if (std::holds_alternative<ReadWork>(*work) && context.store_stamp) answer.stamp = context.store_stamp();
    if (!answer.stamp.empty() && answer.stamp == kept_stamp) return answer;
    auto json = run_work(*work, context);
    if (!json) return std::unexpected(json.error());
    answer.json = std::move(*json);
    return answer;
}

} // namespace runtally::commands
