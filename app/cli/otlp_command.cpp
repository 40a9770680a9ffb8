#include "otlp_command.hpp"

#include "cli/report_command.hpp"
#include "cli/turn_choices.hpp"
#include "commands/args.hpp"
#include "commands/table.hpp"
#include "model/text.hpp"
#include "platform/host.hpp"
#include "store/clock.hpp"
#include "store/open.hpp"
#include "store/settings.hpp"
#include "update/post.hpp"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <thread>

#include <unistd.h>

namespace runtally::cli {
namespace {

/// Turns encoded at a time: some ten thousand spans, so memory stays flat however long the history (the order
/// itself is 16 bytes a turn).
constexpr std::size_t kSlice = kIdBatch;
/// Slices encoded ahead of the one being sent: one per reader.
constexpr std::size_t kSlicesAhead = AppState::kReaders;
constexpr std::string_view kPositionKey = "otlp_last_sent";
constexpr auto kRequestTimeout = std::chrono::seconds(30);

std::optional<TracePosition> position_from(const std::string& text) {
    const Json value = Json::parse(text, nullptr, false);
    if (!value.is_object() || !value.contains("ended_ms") || !value.contains("turn_id")) return std::nullopt;
    if (!value["ended_ms"].is_number_integer() || !value["turn_id"].is_number_integer()) return std::nullopt;
    return TracePosition{value["ended_ms"].get<std::int64_t>(), value["turn_id"].get<std::int64_t>()};
}

std::string position_text(const TracePosition& position) {
    return dump_text(Json{{"ended_ms", position.ended_ms}, {"turn_id", position.turn_id}});
}

// The receiver's reason for a refusal, on one line and safe for a terminal.
std::string reason_of(const std::string& body) {
    std::string line = body.substr(0, body.find_first_of("\r\n"));
    if (line.size() > 300) line = line.substr(0, 300) + "…";
    return terminal_safe(line);
}

bool is_token_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

} // namespace

Result<std::string> traces_url(const std::string& endpoint) {
    if (!endpoint.starts_with("http://") && !endpoint.starts_with("https://")) {
        return std::unexpected(Error::argument("--endpoint 应为 http:// 或 https:// 开头的地址"));
    }
    std::string url = endpoint;
    while (url.ends_with('/')) url.pop_back();
    return url + "/v1/traces";
}

Result<std::vector<std::string>> header_lines(const std::vector<std::string>& headers) {
    std::vector<std::string> lines;
    for (const auto& header : headers) {
        const auto eq = header.find('=');
        const std::string name = header.substr(0, eq);
        // The value may be a key: it is never repeated in a message.
        if (eq == std::string::npos || name.empty() || !std::ranges::all_of(name, is_token_char)) {
            return std::unexpected(Error::argument("--header 应写成 名称=值"));
        }
        const std::string value = header.substr(eq + 1);
        if (value.find_first_of("\r\n\0", 0, 3) != std::string::npos) {
            return std::unexpected(Error::argument("--header " + name + " 的值不能含换行"));
        }
        lines.push_back(name + ": " + value);
    }
    return lines;
}

OtlpDeliver http_deliverer(std::string url, std::vector<std::string> headers, RetryPolicy policy) {
    // One poster for the whole run, opened with the first request: its connection is kept between requests.
    auto poster = std::make_shared<std::optional<JsonPoster>>();
    return [url = std::move(url), headers = std::move(headers), policy, poster](std::string_view body) -> Status {
        if (!*poster) {
            auto opened = JsonPoster::open(url, headers, kRequestTimeout);
            if (!opened) return failure(opened);
            poster->emplace(std::move(*opened));
        }
        auto backoff = policy.first_backoff;
        for (int attempt = 1;; ++attempt) {
            auto answer = (*poster)->post(body);
            if (!answer) return failure(answer);
            if (answer->status >= 200 && answer->status < 300) return {};
            const bool busy = answer->status == 429 || answer->status == 503;
            if (!busy || attempt >= policy.attempts) {
                std::string message = "接收端拒绝了请求（HTTP " + std::to_string(answer->status) + "）";
                if (busy)
                    message = "接收端一直忙（HTTP " + std::to_string(answer->status) + "），已重试 " +
                              std::to_string(attempt) + " 次";
                if (const auto reason = reason_of(answer->body); !reason.empty()) message += "：" + reason;
                return std::unexpected(Error::text(std::move(message)));
            }
            auto wait = backoff;
            if (answer->retry_after) {
                wait = std::min<std::chrono::milliseconds>(*answer->retry_after, policy.max_retry_after);
            }
            backoff = std::min(backoff * 2, policy.max_backoff);
            std::this_thread::sleep_for(wait);
        }
    };
}

Result<OtlpSent> send_traces(const OtlpArgs& args, AppState& state, const OtlpDeliver& deliver, std::int64_t now_ms,
                             const std::function<void(std::size_t, std::size_t)>& progress) {
    auto filter_json = turn_filter_of(args.since, args.agents, args.subagents, now_ms);
    if (!filter_json) return failure(filter_json);
    auto filter = commands::turn_filter_from_json(*filter_json);
    if (!filter) return failure(filter);

    TraceOptions options{.app_version = std::string(commands::kAppVersion), .titles = false, .host_name = {}};
    if (args.host_name) options.host_name = host_name();
    std::optional<TracePosition> after;
    std::vector<TracePosition> order;
    auto start = state.with_reader([&](Db& db) -> Status {
        auto titles = read_show_titles(db);
        if (!titles) return failure(titles);
        options.titles = *titles;
        if (args.since_last) {
            auto kept = read_setting(db, kPositionKey);
            if (!kept) return failure(kept);
            if (*kept) after = position_from(**kept);
        }
        auto scope = SessionScope::of(db, *filter);
        if (!scope) return failure(scope);
        auto turns = trace_order(db, *filter, *scope, after);
        if (!turns) return failure(turns);
        order = std::move(*turns);
        return {};
    });
    if (!start) return failure(start);

    OtlpSent sent;
    auto send = [&](const OtlpRequest& request) -> Status {
        if (auto s = deliver(request.body); !s) return s;
        sent.turns += request.turns;
        sent.spans += request.spans;
        sent.bytes += request.body.size();
        ++sent.requests;
        if (args.since_last && request.done) {
            // Kept after each slice the receiver took, so a run that stops goes on from there next time.
            auto kept =
                state.with_store([&](Db& db) { return write_setting(db, kPositionKey, position_text(*request.done)); });
            if (!kept) return kept;
        }
        if (progress) progress(sent.turns, order.size());
        return {};
    };

    // Slices are read and encoded on the readers, two at a time, while the one before them is sent.
    auto encode = [&](std::size_t start) {
        const auto slice = std::span(order).subspan(start, std::min(kSlice, order.size() - start));
        return std::async(std::launch::async, [&state, &options, slice] {
            return state.with_reader([&](Db& db) { return encode_trace_slice(db, slice, options); });
        });
    };
    std::deque<std::future<Result<std::vector<OtlpRequest>>>> encoding;
    std::size_t next = 0;
    for (; next < order.size() && encoding.size() < kSlicesAhead; next += kSlice) encoding.push_back(encode(next));
    while (!encoding.empty()) {
        auto requests = encoding.front().get();
        encoding.pop_front();
        if (next < order.size()) {
            encoding.push_back(encode(next));
            next += kSlice;
        }
        if (!requests) return failure(requests);
        for (const OtlpRequest& request : *requests) {
            if (auto s = send(request); !s) return failure(s);
        }
    }
    return sent;
}

int run_otlp(const OtlpArgs& args) {
    auto fail = [](const std::string& message) {
        std::cerr << message << "\n";
        return 1;
    };
    if (args.endpoint.empty() == args.out.empty()) return fail("应给出 --endpoint 或 --out，且只给其中一个");
    // Arguments are checked before the store is opened, so a typo costs nothing.
    if (auto filter = turn_filter_of(args.since, args.agents, args.subagents, now_ms()); !filter) {
        return fail(filter.error().message);
    }
    auto headers = header_lines(args.headers);
    if (!headers) return fail(headers.error().message);
    OtlpDeliver deliver;
    std::ofstream file;
    if (!args.endpoint.empty()) {
        auto url = traces_url(args.endpoint);
        if (!url) return fail(url.error().message);
        deliver = http_deliverer(std::move(*url), std::move(*headers));
    } else {
        file.open(args.out, std::ios::binary | std::ios::trunc);
        if (!file) return fail("无法写入文件：" + args.out);
        deliver = [&file, &args](std::string_view body) -> Status {
            file << body << '\n';
            if (!file) return std::unexpected(Error::text("写入文件失败：" + args.out));
            return {};
        };
    }

    const auto path = store_path();
    std::error_code ec;
    if (path && !std::filesystem::exists(*path, ec)) return fail(std::string(kNothingScanned));
    AppState state(open_store());
    const bool live = ::isatty(STDERR_FILENO) == 1;
    auto progress = [live](std::size_t done, std::size_t total) {
        if (!live) return;
        constexpr std::size_t kWidth = 30;
        const std::size_t filled = total > 0 ? std::min(kWidth, kWidth * done / total) : kWidth;
        std::string bar(filled, '#');
        bar.resize(kWidth, '-');
        std::fprintf(stderr, "\r发送中 [%s] %zu/%zu 轮\033[K", bar.c_str(), done, total);
        std::fflush(stderr);
    };
    auto sent = send_traces(args, state, deliver, now_ms(), progress);
    if (live) std::fputc('\n', stderr);
    if (file.is_open()) file.close();
    if (!sent) return fail(sent.error().message);
    std::cout << "已发送 " << sent->turns << " 轮，" << sent->spans << " 个 span，" << sent->bytes << " 字节（"
              << sent->requests << " 个请求）\n";
    return 0;
}

} // namespace runtally::cli
