#include "commands/args.hpp"

#include <cmath>
#include <set>
#include <vector>

namespace runtally::commands {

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

Error ArgReader::error(std::string_view key, std::string_view problem) const {
    return Error::argument("命令 " + std::string(command_) + " 的参数 " + std::string(key) + " " +
                           std::string(problem));
}

Result<const Json*> ArgReader::value(std::string_view key) const {
    auto it = args_.find(key);
    if (it == args_.end()) return std::unexpected(error(key, "缺失"));
    return &*it;
}

Result<bool> ArgReader::boolean(std::string_view key) const {
    auto v = value(key);
    if (!v) return std::unexpected(v.error());
    if (!(*v)->is_boolean()) return std::unexpected(error(key, "应为布尔值"));
    return (*v)->get<bool>();
}

Result<std::string> ArgReader::text(std::string_view key) const {
    auto v = value(key);
    if (!v) return std::unexpected(v.error());
    if (!(*v)->is_string()) return std::unexpected(error(key, "应为文本"));
    return (*v)->get<std::string>();
}

Result<std::optional<std::string>> ArgReader::text_or_null(std::string_view key) const {
    auto v = value(key);
    if (!v) return std::unexpected(v.error());
    if ((*v)->is_null()) return std::optional<std::string>{};
    if (!(*v)->is_string()) return std::unexpected(error(key, "应为文本或 null"));
    return std::optional<std::string>{(*v)->get<std::string>()};
}

Result<std::optional<std::string>> ArgReader::optional_text(std::string_view key) const {
    if (!args_.contains(key)) return std::optional<std::string>{};
    return text_or_null(key);
}

Result<std::int64_t> ArgReader::integer(std::string_view key, std::int64_t min, std::int64_t max) const {
    auto v = value(key);
    if (!v) return std::unexpected(v.error());
    const Json& n = **v;
    std::int64_t result = 0;
    if (n.is_number_unsigned()) {
        const auto u = n.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::unexpected(error(key, "超出范围"));
        result = static_cast<std::int64_t>(u);
    } else if (n.is_number_integer()) {
        result = n.get<std::int64_t>();
    } else if (n.is_number_float()) {
        const double d = n.get<double>();
        if (std::trunc(d) != d) return std::unexpected(error(key, "应为整数"));
        if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) {
            return std::unexpected(error(key, "超出范围"));
        }
        result = static_cast<std::int64_t>(d);
    } else {
        return std::unexpected(error(key, "应为整数"));
    }
    if (result < min || result > max) return std::unexpected(error(key, "超出范围"));
    return result;
}

Result<Agent> ArgReader::agent(std::string_view key) const {
    auto name = text(key);
    if (!name) return std::unexpected(name.error());
    auto agent = from_text<Agent>(*name);
    if (!agent) return std::unexpected(error(key, "不是已知的来源：" + *name));
    return *agent;
}

} // namespace runtally::commands
