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
    if (!force) return failure(force);
    // The scan locks the store itself, after claiming the scanning flag.
    return Work{FreeWork{[&context, force = *force]() -> Result<Json> {
        auto report = scan_now(context.state, ScanOptions{.agents = {}, .roots = {}, .force = force}, context.events);
        if (!report) return failure(report);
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
            if (!status) return failure(status);
            return json_array(*status, &source_status_json);
        });
    }}};
}

Result<Work> decode_review(const ArgReader& args, Context&) {
    auto agent = args.agent("agent");
    if (!agent) return failure(agent);
    return Work{StoreWork{[agent = *agent](Db& db) -> Result<Json> {
        if (auto s = review_fingerprint(db, agent); !s) return failure(s);
        return Json(nullptr);
    }}};
}

Json label_or_null(const std::optional<std::string>& label) { return label ? Json(*label) : Json(nullptr); }

Result<Work> decode_settings(const ArgReader&, Context&) {
    return Work{ReadWork{[](Db& db) -> Result<Json> {
        auto show = read_show_titles(db);
        if (!show) return failure(show);
        return Json{{"show_titles", *show}};
    }}};
}

Result<Work> decode_set_show_titles(const ArgReader& args, Context&) {
    auto show = args.boolean("show");
    if (!show) return failure(show);
    return Work{StoreWork{[show = *show](Db& db) -> Result<Json> {
        if (auto s = write_show_titles(db, show); !s) return failure(s);
        return Json{{"show_titles", show}};
    }}};
}

Result<Work> decode_set_benchmark(const ArgReader& args, Context&) {
    auto id = args.integer("id");
    if (!id) return failure(id);
    auto label = args.text_or_null("label");
    if (!label) return failure(label);
    return Work{StoreWork{[id = *id, label = *label](Db& db) -> Result<Json> {
        auto stored = set_turn_benchmark(db, id, label);
        if (!stored) return failure(stored);
        return label_or_null(*stored);
    }}};
}

Result<Work> decode_set_task_benchmark(const ArgReader& args, Context&) {
    auto session = args.integer("sessionRowid");
    if (!session) return failure(session);
    auto label = args.text_or_null("label");
    if (!label) return failure(label);
    return Work{StoreWork{[session = *session, label = *label](Db& db) -> Result<Json> {
        auto stored = set_task_benchmark(db, session, label);
        if (!stored) return failure(stored);
        return label_or_null(*stored);
    }}};
}

Result<Work> decode_benchmark_labels(const ArgReader&, Context&) {
    return Work{ReadWork{[](Db& db) -> Result<Json> {
        auto labels = benchmark_labels(db);
        if (!labels) return failure(labels);
        return Json(*labels);
    }}};
}

Result<Work> decode_benchmarks(const ArgReader&, Context&) {
    return Work{ReadWork{[](Db& db) -> Result<Json> {
        auto groups = compare_benchmarks(db);
        if (!groups) return failure(groups);
        return json_array(*groups, &benchmark_group_json);
    }}};
}

Result<Work> decode_clear_store(const ArgReader&, Context&) {
    return Work{StoreWork{[](Db& db) -> Result<Json> {
        if (auto s = clear_store(db); !s) return failure(s);
        return Json(nullptr);
    }}};
}

Result<Work> decode_save_export(const ArgReader& args, Context&) {
    auto filename = args.text("filename");
    if (!filename) return failure(filename);
    auto content = args.text("content");
    if (!content) return failure(content);
    return Work{FreeWork{[filename = std::move(*filename), content = std::move(*content)]() -> Result<Json> {
        auto path = save_export(filename, content);
        if (!path) return failure(path);
        return Json(path->string());
    }}};
}

Result<Work> decode_reveal_in_finder(const ArgReader& args, Context&) {
    auto path = args.text("path");
    if (!path) return failure(path);
    return Work{FreeWork{[path = std::move(*path)]() -> Result<Json> {
        if (auto s = reveal_file(path); !s) return failure(s);
        return Json(nullptr);
    }}};
}

Result<Work> decode_check_update(const ArgReader&, Context&) {
    return Work{FreeWork{[]() { return check_update(default_updater_options()); }}};
}

Result<Work> decode_install_update(const ArgReader& args, Context& context) {
    auto url = args.text("downloadUrl");
    if (!url) return failure(url);
    auto sha256 = args.optional_text("sha256");
    if (!sha256) return failure(sha256);
    return Work{FreeWork{[&context, url = std::move(*url), sha256 = std::move(*sha256)]() -> Result<Json> {
        auto installed = install_update(default_updater_options(), url, sha256, [&context](const UpdateProgress& p) {
            context.events.emit(kUpdateProgressEvent, to_json(p));
        });
        if (!installed) return failure(installed);
        // The apply script waits for this process to end before it replaces the bundle.
        if (context.request_exit) context.request_exit(0);
        return Json(nullptr);
    }}};
}

Result<Work> decode_tasks(const ArgReader& args, Context& context) {
    auto filter = args.filter("filter");
    if (!filter) return failure(filter);
    auto limit = args.page_limit("limit");
    if (!limit) return failure(limit);
    // Where the page starts; absent, the list starts at its first row.
    auto offset = args.optional_integer("offset", 0);
    if (!offset) return failure(offset);
    return Work{ReadWork{[filter = *filter, limit = *limit, offset = offset->value_or(0),
                          cache = context.cache](Db& db) -> Result<Json> {
        // The context's cache ranks the tasks without reading every turn; the same ranking either way.
        auto ranked = cache ? cache->ranked_tasks(db, filter) : rank_tasks(db, filter);
        if (!ranked) return failure(ranked);
        auto tasks = list_ranked_tasks(db, filter, *ranked, limit, offset);
        if (!tasks) return failure(tasks);
        return json_array(*tasks, &task_json);
    }}};
}

Result<Work> decode_task(const ArgReader& args, Context&) {
    auto rowid = args.integer("sessionRowid");
    if (!rowid) return failure(rowid);
    return Work{ReadWork{[rowid = *rowid](Db& db) -> Result<Json> {
        auto task = load_task(db, rowid);
        if (!task) return failure(task);
        return json_or_null(*task, &task_detail_json);
    }}};
}

Result<Work> decode_subagents(const ArgReader& args, Context&) {
    auto rowid = args.integer("sessionRowid");
    if (!rowid) return failure(rowid);
    return Work{ReadWork{[rowid = *rowid](Db& db) -> Result<Json> {
        auto links = load_subagent_links(db, rowid);
        if (!links) return failure(links);
        return json_or_null(*links, &subagent_links_json);
    }}};
}

Result<Work> decode_turns(const ArgReader& args, Context&) {
    auto filter = args.filter("filter");
    if (!filter) return failure(filter);
    auto limit = args.page_limit("limit");
    if (!limit) return failure(limit);
    // Where the page starts; absent, the list starts at its first row.
    auto offset = args.optional_integer("offset", 0);
    if (!offset) return failure(offset);
    return Work{ReadWork{[filter = *filter, limit = *limit, offset = offset->value_or(0)](Db& db) -> Result<Json> {
        auto turns = list_turns(db, filter, limit, offset);
        if (!turns) return failure(turns);
        return json_array(*turns, &turn_row_json);
    }}};
}

Result<Work> decode_count(const ArgReader& args, Context&) {
    auto filter = args.filter("filter");
    if (!filter) return failure(filter);
    return Work{ReadWork{[filter = *filter](Db& db) -> Result<Json> {
        auto count = count_turns(db, filter);
        if (!count) return failure(count);
        return Json(*count);
    }}};
}

Result<Work> decode_trend(const ArgReader& args, Context& context) {
    auto filter = args.filter("filter");
    if (!filter) return failure(filter);
    // By day unless asked; "hour" suits a window of a day or two.
    auto step = args.choice("step", std::optional(TrendStep::day), R"(应为 "day" 或 "hour")");
    if (!step) return failure(step);
    return Work{ReadWork{[filter = *filter, step = *step, cache = context.cache](Db& db) -> Result<Json> {
        auto points = compute_trend(db, filter, step, now_ms(), cache);
        if (!points) return failure(points);
        return trend_json(step, *points);
    }}};
}

// A read of the turns a "filter" argument admits, from the context's cache when it has one.
template <class Compute, class Encode>
Result<Work> filter_read(const ArgReader& args, Context& context, Compute compute, Encode encode) {
    auto filter = args.filter("filter");
    if (!filter) return failure(filter);
    return Work{ReadWork{[filter = *filter, cache = context.cache, compute, encode](Db& db) -> Result<Json> {
        auto result = compute(db, filter, cache);
        if (!result) return failure(result);
        return encode(*result);
    }}};
}

Result<Work> decode_projects(const ArgReader& args, Context& context) {
    return filter_read(args, context, &compute_projects, &projects_json);
}

Result<bool> optional_flag(const ArgReader& args, std::string_view key, bool fallback) {
    if (!args.has(key)) return fallback;
    return args.boolean(key);
}

// The arguments every search shares: words, sort direction, page.
template <class Search> Status read_search_page(const ArgReader& args, Search& search) {
    auto query = args.optional_text("query");
    if (!query) return failure(query);
    search.query = query->value_or("");
    if (auto words = search_words(search.query); !words)
        return std::unexpected(args.error("query", words.error().message));
    auto descending = optional_flag(args, "descending", true);
    if (!descending) return failure(descending);
    search.descending = *descending;
    auto limit = args.page_limit("limit");
    if (!limit) return failure(limit);
    search.limit = *limit;
    auto offset = args.optional_integer("offset", 0);
    if (!offset) return failure(offset);
    search.offset = offset->value_or(0);
    return {};
}

Result<Work> decode_find_tasks(const ArgReader& args, Context& context) {
    auto filter = args.filter("filter");
    if (!filter) return failure(filter);
    TaskSearch search;
    if (auto s = read_search_page(args, search); !s) return failure(s);
    auto sort = args.choice("sort", std::optional(TaskSort::last_active));
    if (!sort) return failure(sort);
    search.sort = *sort;
    // Absent: every group; null: the ungrouped tasks.
    if (args.has("group")) {
        auto group = args.text_or_null("group");
        if (!group) return failure(group);
        search.group = *group;
    }
    // The ungrouped tasks of one workspace (null: of none known), as a project names them.
    if (args.has("workspace_hash")) {
        auto workspace = args.text_or_null("workspace_hash");
        if (!workspace) return failure(workspace);
        search.workspace_hash = *workspace;
    }
    return Work{ReadWork{[filter = *filter, search, cache = context.cache](Db& db) -> Result<Json> {
        auto page = find_tasks(db, filter, search, cache);
        if (!page) return failure(page);
        return task_page_json(*page);
    }}};
}

Result<Work> decode_task_alerts(const ArgReader& args, Context& context) {
    // "with_last_active": each task also says when it was last active, so the list can raise only what is new.
    auto last_active = optional_flag(args, "with_last_active", false);
    if (!last_active) return failure(last_active);
    return filter_read(args, context, &compute_alerts,
                       [with = *last_active](const AlertReport& report) { return alert_report_json(report, with); });
}

// {group: text} or {group: null, workspace_hash?: text | null}; no hash asked means every ungrouped session.
Result<ProjectScope> project_arg(const ArgReader& args) {
    auto value = args.value("project");
    if (!value) return failure(value);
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
    if (!group) return failure(group);
    auto workspace = text_at("workspace_hash");
    if (!workspace) return failure(workspace);
    if (group->has_value() && group->value().has_value()) return ProjectScope{**group, std::nullopt};
    return ProjectScope{std::nullopt, *workspace};
}

Result<Work> decode_find_turns(const ArgReader& args, Context& context) {
    auto filter = args.filter("filter");
    if (!filter) return failure(filter);
    TurnSearch search;
    if (auto s = read_search_page(args, search); !s) return failure(s);
    auto sort = args.choice("sort", std::optional(TurnSort::started));
    if (!sort) return failure(sort);
    search.sort = *sort;
    auto tool = args.optional_text("tool");
    if (!tool) return failure(tool);
    search.tool = *tool;
    auto model = args.optional_text("model");
    if (!model) return failure(model);
    search.model = *model;
    auto failed = optional_flag(args, "failed", false);
    if (!failed) return failure(failed);
    search.failed = *failed;
    auto waiting = optional_flag(args, "waiting", false);
    if (!waiting) return failure(waiting);
    search.waiting = *waiting;
    if (args.has("project")) {
        auto project = project_arg(args);
        if (!project) return failure(project);
        search.project = *project;
    }
    return Work{ReadWork{[filter = *filter, search, cache = context.cache](Db& db) -> Result<Json> {
        auto page = find_turns(db, filter, search, cache);
        if (!page) return failure(page);
        return turn_page_json(*page);
    }}};
}

// The overview from the context's cache when it has one: the same result, added up in memory.
Result<OverviewResult> overview_of(Db& db, const TurnFilter& filter, TurnCache* cache) {
    return cache ? cache->overview(db, filter) : compute_overview(db, filter);
}

Result<Work> decode_overview(const ArgReader& args, Context& context) {
    return filter_read(args, context, &overview_of, &overview_json);
}

Result<Work> decode_turn(const ArgReader& args, Context&) {
    auto id = args.integer("id");
    if (!id) return failure(id);
    return Work{ReadWork{[id = *id](Db& db) -> Result<Json> {
        auto detail = load_turn_detail(db, id);
        if (!detail) return failure(detail);
        return json_or_null(*detail, &turn_detail_json);
    }}};
}

Result<Work> decode_export_overview(const ArgReader& args, Context& context) {
    auto filter = args.filter("filter");
    if (!filter) return failure(filter);
    auto format = args.choice<ExportFormat>("format", std::nullopt);
    if (!format) return failure(format);
    return Work{ReadWork{[filter = *filter, format = *format, cache = context.cache](Db& db) -> Result<Json> {
        auto overview = overview_of(db, filter, cache);
        if (!overview) return failure(overview);
        return Json(render_overview(*overview, format));
    }}};
}

Result<Work> decode_export_turn(const ArgReader& args, Context&) {
    auto id = args.integer("id");
    if (!id) return failure(id);
    auto format = args.choice<ExportFormat>("format", std::nullopt);
    if (!format) return failure(format);
    return Work{ReadWork{[id = *id, format = *format](Db& db) -> Result<Json> {
        auto text = export_turn(db, id, format);
        if (!text) return failure(text);
        return Json(std::move(*text));
    }}};
}

constexpr Command kCommands[] = {
    {"scan", decode_scan, {"force"}},
    {"overview", decode_overview, {"filter"}},
    {"export_overview", decode_export_overview, {"filter", "format"}},
    {"tasks", decode_tasks, {"filter", "limit", "offset"}},
    {"task", decode_task, {"sessionRowid"}},
    {"subagents", decode_subagents, {"sessionRowid"}},
    {"turns", decode_turns, {"filter", "limit", "offset"}},
    {"turn", decode_turn, {"id"}},
    {"export_turn", decode_export_turn, {"id", "format"}},
    {"count", decode_count, {"filter"}},
    {"trend", decode_trend, {"filter", "step"}},
    {"projects", decode_projects, {"filter"}},
    {"find_tasks",
     decode_find_tasks,
     {"filter", "query", "descending", "limit", "offset", "sort", "group", "workspace_hash"}},
    {"find_turns",
     decode_find_turns,
     {"filter", "query", "descending", "limit", "offset", "sort", "tool", "model", "failed", "waiting", "project"}},
    {"task_alerts", decode_task_alerts, {"filter", "with_last_active"}},
    {"status", decode_status, {}},
    {"review", decode_review, {"agent"}},
    {"coverage", decode_coverage, {}},
    {"settings", decode_settings, {}},
    {"set_show_titles", decode_set_show_titles, {"show"}},
    {"set_benchmark", decode_set_benchmark, {"id", "label"}},
    {"set_task_benchmark", decode_set_task_benchmark, {"sessionRowid", "label"}},
    {"benchmarks", decode_benchmarks, {}},
    {"benchmark_labels", decode_benchmark_labels, {}},
    {"clear_store", decode_clear_store, {}},
    {"save_export", decode_save_export, {"filename", "content"}},
    {"reveal_in_finder", decode_reveal_in_finder, {"path"}},
    {"app_version", decode_app_version, {}},
    {"check_update", decode_check_update, {}},
    {"install_update", decode_install_update, {"downloadUrl", "sha256"}},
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
    return command->decode(ArgReader(command->name, args, {command->args.begin(), command->args.size()}), context);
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
    if (!work) return failure(work);
    return run_work(*work, context);
}

Result<Json> dispatch_text(std::string_view name, std::string_view args_text, Context& context) {
    auto args = parsed_args(name, args_text);
    if (!args) return failure(args);
    return dispatch(name, *args, context);
}

Result<StampedAnswer> dispatch_text_stamped(std::string_view name, std::string_view args_text, Context& context,
                                            std::string_view kept_stamp) {
    auto args = parsed_args(name, args_text);
    if (!args) return failure(args);
    auto work = decode_work(name, *args, context);
    if (!work) return failure(work);
    StampedAnswer answer;
    // Taken before the read begins, so a commit during it changes the next stamp and the answer is read again.
    if (std::holds_alternative<ReadWork>(*work) && context.store_stamp) answer.stamp = context.store_stamp();
    if (!answer.stamp.empty() && answer.stamp == kept_stamp) return answer;
    auto json = run_work(*work, context);
    if (!json) return failure(json);
    answer.json = std::move(*json);
    return answer;
}

} // namespace runtally::commands
