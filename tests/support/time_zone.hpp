#pragma once
// Local times in a chosen zone for one scope, the previous zone restored after.

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace runtally::testing {

class ScopedTimeZone {
public:
    /// `zone` is a TZ value; a POSIX rule such as "CST-8" needs no tzdata.
    explicit ScopedTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) saved_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ScopedTimeZone() {
        if (saved_) {
            ::setenv("TZ", saved_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<std::string> saved_;
};

} // namespace runtally::testing
