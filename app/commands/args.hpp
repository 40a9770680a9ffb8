#pragma once
// Reading a command's JSON argument object with checks: every failure names the command and the key and is
// an argument error, reported before the command does any work.

#include "metrics/filter.hpp"
#include "model/error.hpp"
#include "model/json.hpp"
#include "model/values.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace runtally::commands {

/// Parses an argument text into an object; a repeated key, a non-object or bad JSON is an argument error.
/// An empty text is the empty object.
Result<Json> parse_args(std::string_view command, std::string_view text);

/// Reads a filter from its object or array form (values in key order); problems are argument errors whose text
/// names the key inside the filter ("中 agents ...").
Result<TurnFilter> turn_filter_from_json(const Json& value);

/// The most rows one page of a list may hold: a page of every row in the store would cost the bridge its memory.
inline constexpr std::int64_t kMaxPageRows = 500;

/// The names of the arguments a command reads, held in the command table itself.
class ArgNames {
public:
    constexpr ArgNames(std::initializer_list<std::string_view> names) : size_(names.size()) {
        if (names.size() > kMax) throw "a command reads at most kMax arguments";
        std::ranges::copy(names, names_.begin());
    }
    constexpr const std::string_view* begin() const { return names_.data(); }
    constexpr const std::string_view* end() const { return names_.data() + size_; }
    constexpr std::size_t size() const { return size_; }

private:
    static constexpr std::size_t kMax = 12;
    std::array<std::string_view, kMax> names_{};
    std::size_t size_ = 0;
};

class ArgReader {
public:
    /// `declared`, when given, lists every key the command may read; reading another is a fault of the program,
    /// caught by an assertion in debug builds.
    ArgReader(std::string_view command, const Json& args, std::span<const std::string_view> declared = {})
        : command_(command), args_(args), declared_(declared) {}

    Result<bool> boolean(std::string_view key) const;
    Result<std::string> text(std::string_view key) const;
    /// A text, or nothing for null.
    Result<std::optional<std::string>> text_or_null(std::string_view key) const;
    /// A text, or nothing when the key is missing or null.
    Result<std::optional<std::string>> optional_text(std::string_view key) const;
    /// A whole number in [min, max]; fractions and numbers out of range are rejected.
    Result<std::int64_t> integer(std::string_view key, std::int64_t min = INT64_MIN,
                                 std::int64_t max = INT64_MAX) const;
    /// integer(), or nothing when the key is missing or null.
    Result<std::optional<std::int64_t>> optional_integer(std::string_view key, std::int64_t min = INT64_MIN,
                                                         std::int64_t max = INT64_MAX) const;
    /// The number of rows a page asks for: up to kMaxPageRows (a negative number asks for none); more is refused
    /// with an error naming the cap.
    Result<std::int64_t> page_limit(std::string_view key) const;
    Result<Agent> agent(std::string_view key) const;
    /// One of the texts of E: `fallback` when the key is missing or null, and required without one. Another text
    /// fails "应为 a 或 b：x" (two texts) or "应为 a、b、c 之一：x", unless `problem` names the fault.
    template <class E>
    Result<E> choice(std::string_view key, std::optional<E> fallback, std::string_view problem = {}) const;
    /// A turn filter in either of its forms.
    Result<TurnFilter> filter(std::string_view key) const;
    /// Whether the key is there at all (null included).
    bool has(std::string_view key) const {
        check_declared(key);
        return args_.contains(key);
    }
    /// The raw value; missing keys are rejected.
    Result<const Json*> value(std::string_view key) const;

    /// An argument error naming this command and `key`.
    Error error(std::string_view key, std::string_view problem) const;
    /// The command these arguments are for.
    std::string_view command() const { return command_; }

private:
    /// "应为 a 或 b：x" or "应为 a、b、c 之一：x".
    static std::string not_one_of(std::span<const std::string_view> texts, std::string_view given);

    void check_declared(std::string_view key) const;

    std::string_view command_;
    const Json& args_;
    std::span<const std::string_view> declared_;
};

template <class E>
Result<E> ArgReader::choice(std::string_view key, std::optional<E> fallback, std::string_view problem) const {
    std::string given;
    if (fallback) {
        auto optional = optional_text(key);
        if (!optional) return failure(optional);
        if (!*optional) return *fallback;
        given = std::move(**optional);
    } else {
        auto required = text(key);
        if (!required) return failure(required);
        given = std::move(*required);
    }
    if (auto value = from_text<E>(given)) return *value;
    return std::unexpected(error(key, problem.empty() ? not_one_of(ValueTexts<E>::texts, given) : problem));
}

} // namespace runtally::commands
