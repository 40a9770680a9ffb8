#include "model/timestamp.hpp"

#include "model/sums.hpp"

#include <chrono>

namespace runtally {
namespace {

class Cursor {
public:
    explicit Cursor(std::string_view text) : text_(text) {}

    bool done() const { return pos_ == text_.size(); }
    bool peek(char c) const { return pos_ < text_.size() && text_[pos_] == c; }
    bool take(char c) {
        if (!peek(c)) return false;
        ++pos_;
        return true;
    }
    bool take_any(std::string_view options) {
        if (pos_ >= text_.size() || options.find(text_[pos_]) == std::string_view::npos) return false;
        ++pos_;
        return true;
    }
    /// Between `min` and `max` decimal digits.
    std::optional<int> digits(int min, int max) {
        int value = 0;
        int count = 0;
        while (count < max && pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
            value = value * 10 + (text_[pos_++] - '0');
            ++count;
        }
        if (count < min) return std::nullopt;
        return value;
    }
    /// A fraction of a second after its dot, as milliseconds; any number of digits, finer ones dropped.
    std::optional<int> fraction_ms() {
        int ms = 0;
        int count = 0;
        while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
            if (count < 3) ms = ms * 10 + (text_[pos_] - '0');
            ++pos_;
            ++count;
        }
        if (count == 0) return std::nullopt;
        for (int i = count; i < 3; ++i) ms *= 10;
        return ms;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

struct Fields {
    int year, month, day, hour, minute, second, ms, offset_minutes;
};

// RFC 3339 asks for two digits in every field; the lenient form for texts without an offset takes one or two,
// as the usual strftime-style readers do.
std::optional<Fields> read_fields(Cursor& in, int min_digits, std::string_view separators) {
    Fields f{};
    auto year = in.digits(4, 4);
    if (!year || !in.take('-')) return std::nullopt;
    auto month = in.digits(min_digits, 2);
    if (!month || !in.take('-')) return std::nullopt;
    auto day = in.digits(min_digits, 2);
    if (!day || !in.take_any(separators)) return std::nullopt;
    auto hour = in.digits(min_digits, 2);
    if (!hour || !in.take(':')) return std::nullopt;
    auto minute = in.digits(min_digits, 2);
    if (!minute || !in.take(':')) return std::nullopt;
    auto second = in.digits(min_digits, 2);
    if (!second) return std::nullopt;
    f = Fields{*year, *month, *day, *hour, *minute, *second, 0, 0};
    if (in.take('.')) {
        auto ms = in.fraction_ms();
        if (!ms) return std::nullopt;
        f.ms = *ms;
    }
    return f;
}

std::optional<int> read_offset(Cursor& in) {
    if (in.take_any("Zz")) return 0;
    const bool minus = in.peek('-');
    if (!in.take_any("+-")) return std::nullopt;
    auto hours = in.digits(2, 2);
    if (!hours || !in.take(':')) return std::nullopt;
    auto minutes = in.digits(2, 2);
    if (!minutes || *hours > 23 || *minutes > 59) return std::nullopt;
    const int offset = *hours * 60 + *minutes;
    return minus ? -offset : offset;
}

std::optional<std::int64_t> to_epoch_ms(const Fields& f) {
    using namespace std::chrono;
    const year_month_day date{year{f.year}, month{static_cast<unsigned>(f.month)}, day{static_cast<unsigned>(f.day)}};
    // Second 60 is a leap second; it reads as the first second of the next minute.
    if (!date.ok() || f.hour > 23 || f.minute > 59 || f.second > 60) return std::nullopt;
    const std::int64_t days = sys_days(date).time_since_epoch().count();
    return days * 86'400'000 + std::int64_t{f.hour} * 3'600'000 + std::int64_t{f.minute} * 60'000 +
           std::int64_t{f.second} * 1'000 + f.ms - std::int64_t{f.offset_minutes} * 60'000;
}

} // namespace

std::optional<std::int64_t> parse_rfc3339_ms(std::string_view text) {
    Cursor in(text);
    auto fields = read_fields(in, 2, "Tt ");
    if (!fields) return std::nullopt;
    auto offset = read_offset(in);
    if (!offset || !in.done()) return std::nullopt;
    fields->offset_minutes = *offset;
    return to_epoch_ms(*fields);
}

std::optional<std::int64_t> parse_timestamp_ms(std::string_view text) {
    if (auto ms = parse_rfc3339_ms(text)) return ms;
    Cursor in(text);
    auto fields = read_fields(in, 1, "T");
    if (!fields || !in.done()) return std::nullopt;
    return to_epoch_ms(*fields);
}

PlausibleTimes::PlausibleTimes(std::int64_t now_ms) : latest_ms_(sat_add(now_ms, kAheadMs)) {}

PlausibleTimes PlausibleTimes::from_clock() {
    using namespace std::chrono;
    return PlausibleTimes(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

} // namespace runtally
