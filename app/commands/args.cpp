#include "commands/args.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <expected>
#include <set>
#include <vector>

namespace runtally::commands {
namespace {

enum class NumberProblem : unsigned char { not_a_number, fraction, out_of_range };

// A JSON number that is a whole number within int64, whichever way it was written (1, 1.0, 1e3).
std::expected<std::int64_t, NumberProblem> whole_number(const Json& n) {
    if (n.is_number_unsigned()) {
        const auto u = n.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::unexpected(NumberProblem::out_of_range);
        return static_cast<std::int64_t>(u);
    }
    if (n.is_number_integer()) return n.get<std::int64_t>();
    if (!n.is_number_float()) return std::unexpected(NumberProblem::not_a_number);
    const double d = n.get<double>();
    if (std::trunc(d) != d) return std::unexpected(NumberProblem::fraction);
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) {
        return std::unexpected(NumberProblem::out_of_range);
    }
    return static_cast<std::int64_t>(d);
}

Error bad_filter(std::string_view key, std::string_view problem) {
    return Error::argument("中 " + std::string(key) + " " + std::string(problem));
}

Result<std::optional<std::int64_t>> filter_integer(std::string_view key, const Json& value) {
    if (value.is_null()) return std::optional<std::int64_t>{};
    auto n = whole_number(value);
    if (n) return std::optional<std::int64_t>{*n};
    switch (n.error()) {
    case NumberProblem::out_of_range:
        return std::unexpected(bad_filter(key, "超出范围"));
    case NumberProblem::fraction:
        return std::unexpected(bad_filter(key, "应为整数"));
    case NumberProblem::not_a_number:
        break;
    }
    return std::unexpected(bad_filter(key, "应为整数或 null"));
}

template <class E>
Result<std::vector<E>> filter_texts(std::string_view key, const Json& value, std::string_view unknown) {
    std::vector<E> out;
    if (value.is_null()) return out;
    if (!value.is_array()) return std::unexpected(bad_filter(key, "应为文本数组或 null"));
    for (const auto& item : value) {
        if (!item.is_string()) return std::unexpected(bad_filter(key, "应为文本数组或 null"));
        const auto text = item.get<std::string>();
        auto parsed = from_text<E>(text);
        if (!parsed) return std::unexpected(bad_filter(key, std::string(unknown) + text));
        // A repeated value changes nothing but the query's text, which would be prepared and cached anew.
        if (std::ranges::find(out, *parsed) == out.end()) out.push_back(*parsed);
    }
    return out;
}

constexpr std::array<std::string_view, 5> kFilterKeys = {"agents", "recent", "kinds", "since_ms", "until_ms"};

Status read_filter_field(TurnFilter& filter, std::size_t index, const Json& value) {
    const std::string_view key = kFilterKeys[index];
    if (index == 0) {
        auto agents = filter_texts<Agent>(key, value, "不是已知的来源：");
        if (!agents) return failure(agents);
        filter.agents = std::move(*agents);
        return {};
    }
    if (index == 2) {
        auto kinds = filter_texts<SessionKind>(key, value, "不是已知的会话类型：");
        if (!kinds) return failure(kinds);
        filter.kinds = std::move(*kinds);
        return {};
    }
    auto number = filter_integer(key, value);
    if (!number) return failure(number);
    std::optional<std::int64_t>* fields[] = {nullptr, &filter.recent, nullptr, &filter.since_ms, &filter.until_ms};
    *fields[index] = *number;
    return {};
}

} // namespace

Result<TurnFilter> turn_filter_from_json(const Json& value) {
    TurnFilter filter;
    if (value.is_object()) {
        // Repeated keys never get this far: the argument parser rejects them for every object.
        for (std::size_t i = 0; i < kFilterKeys.size(); ++i) {
            auto it = value.find(kFilterKeys[i]);
            if (it == value.end()) continue;
            if (auto s = read_filter_field(filter, i, *it); !s) return failure(s);
        }
        return filter;
    }
    if (value.is_array()) {
        if (value.size() > kFilterKeys.size()) return std::unexpected(Error::argument("应最多有五个值"));
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (auto s = read_filter_field(filter, i, value[i]); !s) return failure(s);
        }
        return filter;
    }
    return std::unexpected(Error::argument("应为对象或数组"));
}

Result<TurnFilter> ArgReader::filter(std::string_view key) const {
    auto v = value(key);
    if (!v) return failure(v);
    auto filter = turn_filter_from_json(**v);
    if (!filter) return std::unexpected(error(key, filter.error().message));
    return filter;
}

Result<Json> parse_args(std::string_view command, std::string_view text) {
    auto fail = [&](const std::string& why) {
        return std::unexpected(Error::argument("命令 " + std::string(command) + " 的参数" + why));
    };
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return Json::object();
    // nlohmann keeps the last of two equal keys silently; the callback sees every key, so we catch repeats.
    std::vector<std::set<std::string>> open_objects;
    std::optional<std::string> repeated;
    const Json::parser_callback_t watch = [&](int, Json::parse_event_t event, Json& parsed) {
        using Event = Json::parse_event_t;
        if (event == Event::object_start) {
            open_objects.emplace_back();
        } else if (event == Event::object_end) {
            if (!open_objects.empty()) open_objects.pop_back();
        } else if (event == Event::key && !open_objects.empty()) {
            if (!open_objects.back().insert(parsed.get<std::string>()).second && !repeated) {
                repeated = parsed.get<std::string>();
            }
        }
        return true;
    };
    auto args = Json::parse(text, watch, /*allow_exceptions=*/false);
    if (args.is_discarded()) return fail("不是有效的 JSON");
    if (repeated) return fail(" " + *repeated + " 重复出现");
    if (!args.is_object()) return fail("必须是 JSON 对象");
    return args;
}

std::string ArgReader::not_one_of(std::span<const std::string_view> texts, std::string_view given) {
    std::string known;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) known += texts.size() == 2 ? " 或 " : "、";
        known += texts[i];
    }
    return "应为 " + known + (texts.size() == 2 ? "：" : " 之一：") + std::string(given);
}

void ArgReader::check_declared([[maybe_unused]] std::string_view key) const {
    assert(declared_.empty() || std::ranges::find(declared_, key) != declared_.end());
}

Error ArgReader::error(std::string_view key, std::string_view problem) const {
    return Error::argument("命令 " + std::string(command_) + " 的参数 " + std::string(key) + " " +
                           std::string(problem));
}

Result<const Json*> ArgReader::value(std::string_view key) const {
    check_declared(key);
    auto it = args_.find(key);
    if (it == args_.end()) return std::unexpected(error(key, "缺失"));
    return &*it;
}

Result<bool> ArgReader::boolean(std::string_view key) const {
    auto v = value(key);
    if (!v) return failure(v);
    if (!(*v)->is_boolean()) return std::unexpected(error(key, "应为布尔值"));
    return (*v)->get<bool>();
}

Result<std::string> ArgReader::text(std::string_view key) const {
    auto v = value(key);
    if (!v) return failure(v);
    if (!(*v)->is_string()) return std::unexpected(error(key, "应为文本"));
    return (*v)->get<std::string>();
}

Result<std::optional<std::string>> ArgReader::text_or_null(std::string_view key) const {
    auto v = value(key);
    if (!v) return failure(v);
    if ((*v)->is_null()) return std::optional<std::string>{};
    if (!(*v)->is_string()) return std::unexpected(error(key, "应为文本或 null"));
    return std::optional<std::string>{(*v)->get<std::string>()};
}

Result<std::optional<std::string>> ArgReader::optional_text(std::string_view key) const {
    if (!has(key)) return std::optional<std::string>{};
    return text_or_null(key);
}

Result<std::int64_t> ArgReader::integer(std::string_view key, std::int64_t min, std::int64_t max) const {
    auto v = value(key);
    if (!v) return failure(v);
    auto n = whole_number(**v);
    if (!n) return std::unexpected(error(key, n.error() == NumberProblem::out_of_range ? "超出范围" : "应为整数"));
    if (*n < min || *n > max) return std::unexpected(error(key, "超出范围"));
    return *n;
}

Result<std::optional<std::int64_t>> ArgReader::optional_integer(std::string_view key, std::int64_t min,
                                                                std::int64_t max) const {
    if (!has(key) || args_.at(key).is_null()) return std::optional<std::int64_t>{};
    auto n = integer(key, min, max);
    if (!n) return failure(n);
    return std::optional<std::int64_t>{*n};
}

Result<std::int64_t> ArgReader::page_limit(std::string_view key) const {
    auto v = value(key);
    if (!v) return failure(v);
    auto n = whole_number(**v);
    // A negative limit asks for no rows, as it always has.
    if (n && *n <= kMaxPageRows) return std::max<std::int64_t>(*n, 0);
    if (!n && n.error() != NumberProblem::out_of_range) return std::unexpected(error(key, "应为整数"));
    const std::string cap = "（一页最多 " + std::to_string(kMaxPageRows) + " 行）";
    return std::unexpected(
        error(key, (n ? "不能大于 " + std::to_string(kMaxPageRows) : std::string("超出范围")) + cap));
}

Result<Agent> ArgReader::agent(std::string_view key) const {
    auto name = text(key);
    if (!name) return failure(name);
    auto agent = from_text<Agent>(*name);
    if (!agent) return std::unexpected(error(key, "不是已知的来源：" + *name));
    return *agent;
}

} // namespace runtally::commands
