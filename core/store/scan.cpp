#include "store/scan.hpp"

#include "model/records.hpp"
#include "platform/thread_name.hpp"
#include "store/checkpoints.hpp"
#include "store/fingerprints.hpp"
#include "store/prefetch.hpp"
#include "store/settings.hpp"
#include "store/writer.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include <utf8.h>

namespace runtally {
namespace {

constexpr std::string_view kScanLabel = "<scan>";
// Parsed units waiting to be written: enough to keep both threads busy, few enough to bound memory.
constexpr std::size_t kParseAhead = 4;
// Units written in one transaction until it has been open this long. A commit rewrites the last page of every
// table and index it touched, which one commit per unit paid for each of thousands of small units; readers
// still see each unit whole, and see the scan's progress this often.
constexpr auto kBatchTime = std::chrono::milliseconds(250);

// The scan's open transaction, committed once it has been open for kBatchTime and at the end.
class Batch {
public:
    explicit Batch(Db& db) : db_(db) {}

    Status open() {
        if (tx_) return {};
        auto tx = Transaction::begin(db_);
        if (!tx) return std::unexpected(tx.error());
        tx_.emplace(std::move(*tx));
        opened_ = std::chrono::steady_clock::now();
        return {};
    }
    Status commit_if_due() { return std::chrono::steady_clock::now() - opened_ >= kBatchTime ? commit() : Status{}; }
    Status commit() {
        if (!tx_) return {};
        auto status = tx_->commit();
        tx_.reset();
        return status;
    }

private:
    Db& db_;
    std::optional<Transaction> tx_;
    std::chrono::steady_clock::time_point opened_;
};

struct AgentScan {
    Db& db;
    const SourceAdapter& adapter;
    const std::filesystem::path& root;
    bool force;
    bool show_titles;
    const ProgressFn& progress;
    AgentReport& report;

    // Runs on the prefetch thread: the adapter is stateless, and nothing escapes as an exception.
    Result<ParsedSource> parse_unit(const SourceRef& unit) const {
        try {
            return adapter.parse(unit, root, show_titles);
        } catch (const std::exception& e) {
            return std::unexpected(Error::text(e.what()));
        }
    }

    // Removal, incremental parsing, fingerprint and groups. A store error stops the agent's work.
    Status sync(const std::vector<SourceRef>& units) {
        const Agent agent = adapter.agent();
        const auto titles = show_titles ? adapter.titles(root) : SessionTextMap{};

        std::vector<std::string> hashes;
        hashes.reserve(units.size());
        for (const auto& unit : units) hashes.push_back(path_hash(unit.path));
        auto recorded = recorded_units(db, agent);
        if (!recorded) return std::unexpected(recorded.error());
        const std::set<std::string_view> listed(hashes.begin(), hashes.end());
        std::vector<std::string> vanished;
        for (const auto& [hash, meta] : *recorded) {
            if (!listed.contains(hash)) vanished.push_back(hash);
        }
        auto removed = remove_sources(db, agent, vanished);
        if (!removed) return std::unexpected(removed.error());
        report.removed = *removed;

        // Which units to read again is settled first, so that the next changed unit can be parsed on a second
        // thread while this one writes the previous. Results still come in listed order.
        std::vector<std::size_t> to_parse;
        std::vector<bool> unchanged(units.size(), false);
        if (!force) {
            for (std::size_t i = 0; i < units.size(); ++i) {
                const auto meta = recorded->find(hashes[i]);
                unchanged[i] = meta != recorded->end() &&
                               meta->second.first == static_cast<std::int64_t>(units[i].byte_size) &&
                               meta->second.second == units[i].mtime_ms;
            }
        }
        for (std::size_t i = 0; i < units.size(); ++i) {
            if (!unchanged[i]) to_parse.push_back(i);
        }
        OrderedPrefetch<Result<ParsedSource>> parses(to_parse.size(), kParseAhead,
                                                     [&](std::size_t k) { return parse_unit(units[to_parse[k]]); });

        Structure met;
        Batch batch(db);
        const auto total = static_cast<std::int64_t>(units.size());
        for (std::size_t i = 0; i < units.size(); ++i) {
            const auto& unit = units[i];
            progress(ScanProgress{agent, "parsing", static_cast<std::int64_t>(i), total});
            if (unchanged[i]) {
                ++report.unchanged;
                continue;
            }
            auto parsed = parses.take();
            if (!parsed) {
                report.failures.push_back({unit_label(unit.path), parsed.error().message});
                continue;
            }
            met.merge(parsed->structure);
            if (parsed->note) {
                // Readable but nothing to record: keep the old rows and try again next time.
                report.failures.push_back({unit_label(unit.path), *parsed->note});
                continue;
            }
            parsed->app_version = report.app_version;
            if (auto s = batch.open(); !s) return s;
            if (auto s = replace_source(db, agent, unit, *parsed, report.app_version, titles); !s) {
                // The units before it are whole: keep them.
                (void)batch.commit();
                return s;
            }
            ++report.parsed;
            parses.give_back(std::move(parsed));
            if (auto s = batch.commit_if_due(); !s) return s;
        }
        if (auto s = batch.commit(); !s) return s;

        if (report.parsed > 0) {
            auto fingerprint = save_fingerprint(db, agent, met, report.app_version);
            if (!fingerprint) return std::unexpected(fingerprint.error());
            report.fingerprint = std::move(*fingerprint);
        }
        return apply_groups(db, agent, adapter.groups(root));
    }
};

// Steps before listing: whether the adapter can read, its version and its root.
void resolve_source(const SourceAdapter& adapter, const ScanOptions& options, AgentReport& report) {
    const Agent agent = adapter.agent();
    report.agent = agent;
    report.implemented = adapter.implemented();
    if (!report.implemented) return;
    report.app_version = adapter.installed_version();
    if (auto explicit_root = options.roots.find(agent); explicit_root != options.roots.end()) {
        report.root = explicit_root->second;
    } else {
        report.root = adapter.default_root();
    }
    std::error_code ec;
    report.root_found = report.root && std::filesystem::is_directory(*report.root, ec);
}

std::vector<Agent> normalised_agents(std::vector<Agent> agents) {
    if (agents.empty()) return {kAgents.begin(), kAgents.end()};
    std::ranges::sort(agents);
    agents.erase(std::unique(agents.begin(), agents.end()), agents.end());
    return agents;
}

AgentReport scan_agent(Db& db, const SourceAdapter& adapter, const ScanOptions& options, bool show_titles,
                       const ProgressFn& progress) {
    const auto started = std::chrono::steady_clock::now();
    AgentReport report;
    std::int64_t listed = 0;

    resolve_source(adapter, options, report);
    if (report.root_found) {
        const auto& root = *report.root;
        progress(ScanProgress{adapter.agent(), "discovering", 0, 0});
        auto units = adapter.list_sources(root);
        if (!units) {
            report.failures.push_back({std::string(kScanLabel), units.error().message});
        } else {
            listed = static_cast<std::int64_t>(units->size());
            report.discovered = listed;
            AgentScan scan{db, adapter, root, options.force, show_titles, progress, report};
            if (auto s = scan.sync(*units); !s) report.failures.push_back({std::string(kScanLabel), s.error().message});
        }
    }
    report.elapsed_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    progress(ScanProgress{adapter.agent(), "done", listed, listed});
    return report;
}

} // namespace

bool ScanReport::changed_anything() const {
    return std::ranges::any_of(agents, [](const AgentReport& a) { return a.parsed > 0 || a.removed > 0; });
}

std::string unit_label(const std::filesystem::path& path) { return path_text(path.stem()); }

Result<ScanReport> run_scan(Db& db, const ScanOptions& options, const ProgressFn& progress) {
    auto show_titles = read_show_titles(db);
    if (!show_titles) return std::unexpected(show_titles.error());
    const ProgressFn report_progress = progress ? progress : [](const ScanProgress&) {};
    ScanReport report;
    // A first scan writes hundreds of megabytes of log; copying it into the database off this thread keeps
    // the disk syncs that takes out of the scan's time.
    const BackgroundCheckpoints checkpoints(db);
    for (Agent agent : normalised_agents(options.agents)) {
        report.agents.push_back(scan_agent(db, adapter_for(agent), options, *show_titles, report_progress));
    }
    return report;
}

Result<Json> to_json(const ScanReport& report) {
    Json agents = Json::array();
    for (const auto& a : report.agents) {
        Json root = nullptr;
        if (a.root) {
            const std::string& text = a.root->native();
            if (!utf8::is_valid(text.begin(), text.end())) {
                return std::unexpected(Error::text("path contains invalid UTF-8 characters"));
            }
            root = text;
        }
        Json failures = Json::array();
        for (const auto& f : a.failures) failures.push_back(Json{{"label", f.label}, {"error", f.error}});
        Json entry = Json::object();
        entry["agent"] = to_text(a.agent);
        entry["implemented"] = a.implemented;
        entry["root"] = std::move(root);
        entry["root_found"] = a.root_found;
        entry["app_version"] = value_or_null(a.app_version);
        entry["discovered"] = a.discovered;
        entry["parsed"] = a.parsed;
        entry["unchanged"] = a.unchanged;
        entry["removed"] = a.removed;
        entry["failures"] = std::move(failures);
        entry["elapsed_ms"] = a.elapsed_ms;
        entry["fingerprint"] = a.fingerprint ? *a.fingerprint : Json(nullptr);
        agents.push_back(std::move(entry));
    }
    return Json{{"agents", std::move(agents)}};
}

Json to_json(const ScanProgress& progress) {
    return Json{{"agent", to_text(progress.agent)},
                {"phase", progress.phase},
                {"done", progress.done},
                {"total", progress.total}};
}

bool ProgressThrottle::due(const ScanProgress& progress, std::chrono::steady_clock::time_point now) {
    const bool moved_on = !last_ || progress.agent != agent_ || progress.phase != phase_;
    if (!moved_on && now - *last_ < interval_) return false;
    last_ = now;
    agent_ = progress.agent;
    phase_ = progress.phase;
    return true;
}

Result<ScanReport> scan_now(AppState& state, const ScanOptions& options, EventSink& events) {
    // Checked before waiting for the store, so a second request fails at once instead of queueing.
    if (state.scanning.exchange(true)) return std::unexpected(Error::text(std::string(kScanAlreadyRunning)));
    ProgressThrottle throttle(std::chrono::milliseconds(100));
    auto result = state.with_store([&](Db& db) {
        return run_scan(db, options, [&](const ScanProgress& p) {
            if (throttle.due(p, std::chrono::steady_clock::now())) events.emit(kScanProgressEvent, to_json(p));
        });
    });
    state.scanning.store(false);
    return result;
}

bool autosync_cycle(AppState& state, EventSink& events) {
    if (state.scanning.exchange(true)) return false;
    std::optional<ScanReport> report;
    (void)state.with_store([&](Db& db) -> Status {
        auto scanned = run_scan(db, ScanOptions{}, {});
        if (scanned) report = std::move(*scanned);
        return {};
    });
    state.scanning.store(false);
    if (!report) return false;
    if (report->changed_anything()) {
        if (auto payload = to_json(*report)) events.emit(kDataUpdatedEvent, *payload);
    }
    return true;
}

std::jthread start_autosync(AppState& state, EventSink& events, std::chrono::milliseconds interval) {
    return std::jthread([&state, &events, interval](std::stop_token stop) {
        name_this_thread("runtally-autosync");
        std::mutex mutex;
        std::condition_variable_any wake;
        while (!stop.stop_requested()) {
            std::unique_lock lock(mutex);
            // Sleeps the whole interval unless asked to stop.
            if (wake.wait_for(lock, stop, interval, [] { return false; })) return;
            lock.unlock();
            if (stop.stop_requested()) return;
            autosync_cycle(state, events);
        }
    });
}

} // namespace runtally
