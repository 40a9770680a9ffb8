// `runtally otlp` on a small store: the spans of a turn and their links, times and attributes, stable ids,
// batching, --since-last, a loopback receiver that is busy or refuses, and the JSON-lines file.

#include "cli/otlp_command.hpp"
#include "metrics/traces.hpp"

#include "store/open.hpp"
#include "store/settings.hpp"
#include "support/store_builder.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <fstream>
#include <map>
#include <set>
#include <thread>

namespace runtally::cli {
namespace {

using runtally::testing::session_of;
using runtally::testing::StoreBuilder;
using runtally::testing::TempHome;
using runtally::testing::turn_at;

StepRecord step(std::int64_t seq, std::int64_t at_ms, Bucket bucket, std::int64_t duration_ms) {
    StepRecord out;
    out.seq = seq;
    out.at_ms = at_ms;
    out.kind = bucket == Bucket::model ? StepKind::model_output : StepKind::tool_result;
    out.bucket = bucket;
    out.duration_ms = duration_ms;
    return out;
}

// "a" (WorkBuddy): a turn with a model step, a failed tool call, a wait for the user and wrap-up, then an empty
// turn; "b" (QwenWork): a turn without steps, ending last.
SessionRecord session_a() {
    auto t0 = turn_at(0, 1000, 1000);
    t0.marker_ms = 2500;
    t0.other_ms = 500;
    t0.end_reason = "done";
    t0.duration_source = Provenance::reported;
    t0.step_count = 1;
    t0.tool_call_count = 2;
    t0.usage = Usage{.input_tokens = 100, .output_tokens = 20, .cached_tokens = 5};
    t0.steps = {step(0, 1400, Bucket::model, 400), step(1, 1700, Bucket::tool, 300),
                step(2, 2000, Bucket::interaction, 300)};
    t0.steps[0].model = "glm-5";
    t0.steps[0].usage = Usage{.input_tokens = 100, .output_tokens = 20, .cached_tokens = 5};
    t0.steps[1].tool = "Bash";
    t0.steps[1].status = "failed";
    t0.steps[1].tool_call_id = "call_7";
    t0.steps[2].tool = "AskUser";
    t0.steps[2].status = "completed";
    auto a = session_of("a", {t0, turn_at(1, 3000, 0)});
    a.title = "Alpha";
    return a;
}

void write_store(const std::filesystem::path& file, std::int64_t b_ms = 100) {
    StoreBuilder builder(file);
    builder.unit(Agent::workbuddy, "/w/a.jsonl", 9000, {session_a()})
        .unit(Agent::qwenwork, "/q/b.jsonl", 9000, {session_of("b", {turn_at(0, 5000, b_ms)})});
    ASSERT_EQ(builder.error(), "");
}

struct Capture {
    std::vector<Json> bodies;
    OtlpDeliver deliver() {
        return [this](std::string_view body) -> Status {
            bodies.push_back(Json::parse(body));
            return {};
        };
    }
    /// Every span, by name.
    std::map<std::string, Json> spans() const {
        std::map<std::string, Json> out;
        for (const auto& body : bodies) {
            for (const auto& resource : body["resourceSpans"]) {
                for (const auto& span : resource["scopeSpans"][0]["spans"]) out[span["name"]] = span;
            }
        }
        return out;
    }
};

std::map<std::string, Json> attributes(const Json& span) {
    std::map<std::string, Json> out;
    for (const auto& attribute : span["attributes"]) out[attribute["key"]] = attribute["value"];
    return out;
}

class Otlp : public ::testing::Test {
protected:
    void SetUp() override { write_store(home.store_file()); }

    Result<OtlpSent> send(const OtlpDeliver& deliver, OtlpArgs args = {.since = "all"}) {
        AppState state(open_store());
        return send_traces(args, state, deliver, 10'000);
    }

    TempHome home;
};

TEST_F(Otlp, ATurnIsATraceWithItsStepsWaitAndWrapUpAsChildSpans) {
    Capture capture;
    auto sent = send(capture.deliver());
    ASSERT_TRUE(sent) << sent.error().message;
    EXPECT_EQ(sent->turns, 2u); // the empty turn is not sent
    EXPECT_EQ(sent->spans, 6u);
    EXPECT_EQ(sent->requests, 1u);

    const auto spans = capture.spans();
    ASSERT_EQ(spans.size(), 6u);
    const Json& root = spans.at("invoke_agent WorkBuddy");
    EXPECT_FALSE(root.contains("parentSpanId"));
    EXPECT_EQ(root["traceId"].get<std::string>().size(), 32u);
    EXPECT_EQ(root["spanId"].get<std::string>().size(), 16u);
    struct Expected {
        const char* name;
        int kind;
        const char* start;
        const char* end;
        bool error;
    };
    const Expected expected[] = {
        {"invoke_agent WorkBuddy", 1, "1000000000", "2500000000", false},
        {"chat glm-5", 3, "1000000000", "1400000000", false},
        {"execute_tool Bash", 1, "1400000000", "1700000000", true},
        {"wait_for_user AskUser", 1, "1700000000", "2000000000", false},
        {"wrap_up", 1, "2000000000", "2500000000", false},
        {"invoke_agent 千问办公", 1, "5000000000", "5100000000", false},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        const Json& span = spans.at(e.name);
        EXPECT_EQ(span["kind"], e.kind);
        EXPECT_EQ(span["startTimeUnixNano"], e.start);
        EXPECT_EQ(span["endTimeUnixNano"], e.end);
        EXPECT_EQ(span.contains("status") && span["status"]["code"] == 2, e.error);
        if (std::string_view(e.name).starts_with("invoke_agent")) continue;
        EXPECT_EQ(span["traceId"], root["traceId"]);
        EXPECT_EQ(span["parentSpanId"], root["spanId"]);
    }
    EXPECT_NE(spans.at("invoke_agent 千问办公")["traceId"], root["traceId"]);

    const auto on_root = attributes(root);
    EXPECT_EQ(on_root.at("gen_ai.operation.name"), Json({{"stringValue", "invoke_agent"}}));
    EXPECT_EQ(on_root.at("gen_ai.conversation.id"), Json({{"stringValue", "a"}}));
    EXPECT_EQ(on_root.at("gen_ai.usage.input_tokens"), Json({{"intValue", "100"}}));
    EXPECT_EQ(on_root.at("runtally.provenance"), Json({{"stringValue", "reported"}}));
    EXPECT_EQ(on_root.at("runtally.session.title"), Json({{"stringValue", "Alpha"}}));
    const auto on_chat = attributes(spans.at("chat glm-5"));
    EXPECT_EQ(on_chat.at("gen_ai.operation.name"), Json({{"stringValue", "chat"}}));
    EXPECT_EQ(on_chat.at("gen_ai.request.model"), Json({{"stringValue", "glm-5"}}));
    EXPECT_EQ(on_chat.at("gen_ai.usage.output_tokens"), Json({{"intValue", "20"}}));
    EXPECT_EQ(on_chat.at("gen_ai.usage.cache_read.input_tokens"), Json({{"intValue", "5"}}));
    const auto on_tool = attributes(spans.at("execute_tool Bash"));
    EXPECT_EQ(on_tool.at("gen_ai.tool.name"), Json({{"stringValue", "Bash"}}));
    EXPECT_EQ(on_tool.at("gen_ai.tool.call.id"), Json({{"stringValue", "call_7"}}));
    EXPECT_EQ(on_tool.at("error.type"), Json({{"stringValue", "tool_error"}}));
    EXPECT_EQ(on_tool.at("runtally.provenance"), Json({{"stringValue", "inferred"}}));

    // One resource per application, named by the service and the application; the host only when asked.
    const Json& resources = capture.bodies[0]["resourceSpans"];
    ASSERT_EQ(resources.size(), 2u);
    const auto resource = attributes(resources[0]["resource"]);
    EXPECT_EQ(resource.at("service.name"), Json({{"stringValue", "runtally"}}));
    EXPECT_EQ(resource.at("runtally.application"), Json({{"stringValue", "workbuddy"}}));
    EXPECT_FALSE(resource.contains("host.name"));
}

TEST_F(Otlp, TheSameTurnHasTheSameIdsAfterItIsReadAgainAndNoTitleWhileTitlesAreHidden) {
    Capture first;
    ASSERT_TRUE(send(first.deliver()));
    // The unit read again gets new row ids; hiding titles erases them.
    write_store(home.store_file());
    {
        auto db = open_store_at(home.store_file());
        ASSERT_TRUE(db);
        ASSERT_TRUE(write_show_titles(*db, false));
    }
    Capture second;
    ASSERT_TRUE(send(second.deliver()));
    const auto before = first.spans();
    const auto after = second.spans();
    for (const auto& [name, span] : before) {
        SCOPED_TRACE(name);
        EXPECT_EQ(after.at(name)["traceId"], span["traceId"]);
        EXPECT_EQ(after.at(name)["spanId"], span["spanId"]);
    }
    EXPECT_FALSE(attributes(after.at("invoke_agent WorkBuddy")).contains("runtally.session.title"));
}

TEST_F(Otlp, SinceLastSendsOnlyTurnsThatEndedAfterTheLastSent) {
    const OtlpArgs args{.since = "all", .since_last = true};
    Capture first, second, third;
    ASSERT_EQ(send(first.deliver(), args)->turns, 2u);
    ASSERT_EQ(send(second.deliver(), args)->turns, 0u);
    EXPECT_TRUE(second.bodies.empty());
    // b grew: its turn now ends later, so it goes again (with the same ids); a's does not.
    write_store(home.store_file(), 900);
    auto sent = send(third.deliver(), args);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->turns, 1u);
    EXPECT_TRUE(third.spans().contains("invoke_agent 千问办公"));
    // Without the flag, everything goes and the place is left as it is.
    Capture all;
    EXPECT_EQ(send(all.deliver())->turns, 2u);
}

TEST_F(Otlp, ALongHistoryGoesSliceBySliceAndARunThatStopsGoesOnAfterTheLastWholeSlice) {
    // A thousand more turns of two spans each: slices of 300 turns, two requests a slice, encoded two at a time.
    std::vector<TurnRecord> turns;
    for (std::int64_t i = 0; i < 1000; ++i) {
        auto turn = turn_at(i, 10'000 + 100 * i, 50);
        turn.steps = {step(0, turn.ended_ms, Bucket::model, 50)};
        turns.push_back(std::move(turn));
    }
    StoreBuilder builder(home.store_file());
    builder.unit(Agent::doubaowork, "/d/long.jsonl", 9000, {session_of("long", std::move(turns))});
    ASSERT_EQ(builder.error(), "");

    auto roots = [](const Capture& capture, std::set<std::string>& into) {
        for (const auto& body : capture.bodies) {
            for (const auto& resource : body["resourceSpans"]) {
                for (const auto& span : resource["scopeSpans"][0]["spans"]) {
                    if (!span.contains("parentSpanId")) into.insert(span["traceId"].get<std::string>());
                }
            }
        }
    };
    const OtlpArgs args{.since = "all", .since_last = true};
    Capture first;
    int taken = 0;
    const auto stops = [&](std::string_view body) -> Status {
        if (++taken == 4) return std::unexpected(Error::text("接收端停了"));
        return first.deliver()(body);
    };
    ASSERT_FALSE(send(stops, args));
    Capture second;
    auto rest = send(second.deliver(), args);
    ASSERT_TRUE(rest) << rest.error().message;
    // The first slice was taken whole; the part of the second that was taken goes again.
    EXPECT_EQ(rest->turns, 1002u - 300u);
    std::set<std::string> sent;
    roots(first, sent);
    roots(second, sent);
    EXPECT_EQ(sent.size(), 1002u);
}

TEST_F(Otlp, RequestsHoldAtMostTheirSpansAndOnlyASlicesLastSaysHowFarItGot) {
    auto db = open_store();
    ASSERT_TRUE(db);
    auto scope = SessionScope::of(*db, TurnFilter{});
    ASSERT_TRUE(scope);
    auto order = trace_order(*db, TurnFilter{}, *scope, std::nullopt);
    ASSERT_TRUE(order);
    ASSERT_EQ(order->size(), 2u);
    order->push_back({order->back().ended_ms + 1, 999}); // gone since the order was read

    // Five spans of a's turn and one of b's, three to a request.
    auto requests = encode_trace_slice(*db, *order, TraceOptions{}, 3);
    ASSERT_TRUE(requests) << requests.error().message;
    ASSERT_EQ(requests->size(), 2u);
    for (const auto& request : *requests) {
        std::size_t spans = 0;
        const Json body = Json::parse(request.body);
        for (const auto& resource : body["resourceSpans"]) {
            spans += resource["scopeSpans"][0]["spans"].size();
        }
        EXPECT_EQ(spans, request.spans);
    }
    EXPECT_EQ((*requests)[0].spans, 3u);
    EXPECT_EQ((*requests)[0].turns, 0u);
    EXPECT_FALSE((*requests)[0].done);
    EXPECT_EQ((*requests)[1].spans, 3u);
    EXPECT_EQ((*requests)[1].turns, 2u);
    EXPECT_EQ((*requests)[1].done, order->back());
}

TEST(OtlpArguments, AddressesAndHeaders) {
    EXPECT_EQ(traces_url("http://localhost:4318").value_or(""), "http://localhost:4318/v1/traces");
    EXPECT_EQ(traces_url("https://otel.example/base/").value_or(""), "https://otel.example/base/v1/traces");
    EXPECT_FALSE(traces_url("localhost:4318"));
    EXPECT_FALSE(traces_url("file:///etc/passwd"));

    EXPECT_EQ(header_lines({"Authorization=Bearer k=1", "x-tenant=t"}).value_or(std::vector<std::string>{}),
              (std::vector<std::string>{"Authorization: Bearer k=1", "x-tenant: t"}));
    for (const char* bad : {"novalue", "=v", "bad name=v", "x=a\r\nInjected: 1"}) {
        SCOPED_TRACE(bad);
        auto lines = header_lines({bad});
        ASSERT_FALSE(lines);
        EXPECT_EQ(lines.error().message.find("a\r\n"), std::string::npos); // a value is never echoed
    }
}

// A receiver on the loopback that answers from a script, one status a request.
class Receiver {
public:
    explicit Receiver(std::vector<std::pair<int, std::string>> script) : script_(std::move(script)) {
        server_.Post("/v1/traces", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(mutex_);
            keys_.push_back(request.get_header_value("X-Key"));
            types_.push_back(request.get_header_value("Content-Type"));
            ports_.push_back(request.remote_port);
            const auto& [status, body] = script_[std::min(keys_.size(), script_.size()) - 1];
            response.status = status;
            if (status == 503) response.set_header("Retry-After", "0");
            response.set_content(body, "text/plain");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~Receiver() {
        server_.stop();
        thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1/traces"; }
    std::vector<std::string> keys() {
        std::lock_guard lock(mutex_);
        return keys_;
    }
    std::vector<std::string> types() {
        std::lock_guard lock(mutex_);
        return types_;
    }
    std::vector<int> ports() {
        std::lock_guard lock(mutex_);
        return ports_;
    }

private:
    std::vector<std::pair<int, std::string>> script_;
    httplib::Server server_;
    std::mutex mutex_;
    std::vector<std::string> keys_;
    std::vector<std::string> types_;
    std::vector<int> ports_;
    int port_ = 0;
    std::thread thread_;
};

TEST_F(Otlp, ABusyReceiverIsAskedAgainAndARefusalStopsWithItsReason) {
    const RetryPolicy quick{.attempts = 3, .first_backoff = std::chrono::milliseconds(1)};
    {
        Receiver receiver({{503, "busy"}, {200, "{}"}});
        auto sent = send(http_deliverer(receiver.url(), {"X-Key: k"}, quick));
        ASSERT_TRUE(sent) << sent.error().message;
        EXPECT_EQ(sent->turns, 2u);
        EXPECT_EQ(receiver.keys(), (std::vector<std::string>{"k", "k"}));
        EXPECT_EQ(receiver.types().front(), "application/json");
        // The second try came over the first one's connection.
        EXPECT_EQ(receiver.ports().front(), receiver.ports().back());
    }
    {
        Receiver receiver({{400, "bad span\nmore"}});
        auto sent = send(http_deliverer(receiver.url(), {}, quick));
        ASSERT_FALSE(sent);
        EXPECT_EQ(sent.error().message, "接收端拒绝了请求（HTTP 400）：bad span");
        EXPECT_EQ(receiver.keys().size(), 1u);
    }
    {
        Receiver receiver({{429, ""}});
        auto sent = send(http_deliverer(receiver.url(), {}, quick));
        ASSERT_FALSE(sent);
        EXPECT_EQ(sent.error().message, "接收端一直忙（HTTP 429），已重试 3 次");
        EXPECT_EQ(receiver.keys().size(), 3u);
    }
}

TEST_F(Otlp, TheFileHoldsOneRequestALine) {
    const auto file = home.path() / "traces.jsonl";
    ::testing::internal::CaptureStdout();
    const int status = run_otlp({.out = file.string(), .since = "all"});
    const std::string printed = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(status, 0);
    EXPECT_EQ(printed.find("已发送 2 轮，6 个 span，"), 0u) << printed;
    std::ifstream in(file);
    std::string line;
    std::size_t lines = 0, spans = 0;
    while (std::getline(in, line)) {
        ++lines;
        const Json request = Json::parse(line);
        for (const auto& resource : request["resourceSpans"]) spans += resource["scopeSpans"][0]["spans"].size();
    }
    EXPECT_EQ(lines, 1u);
    EXPECT_EQ(spans, 6u);
}

} // namespace
} // namespace runtally::cli
