#pragma once
// Integer sums over stored rows. The rows come from parsed files, so a sum must not overflow into undefined
// behaviour: it saturates at the int64 limits instead.

#include <cstdint>
#include <limits>

namespace runtally {

/// a + b, held at the int64 limits.
inline std::int64_t sat_add(std::int64_t a, std::int64_t b) {
    std::int64_t out = 0;
    if (!__builtin_add_overflow(a, b, &out)) return out;
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

/// a - b, held at the int64 limits.
inline std::int64_t sat_sub(std::int64_t a, std::int64_t b) {
    std::int64_t out = 0;
    if (!__builtin_sub_overflow(a, b, &out)) return out;
    return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

} // namespace runtally
