#pragma once
// Deterministic randomness for the data generators: splitmix64 streams and integer arithmetic only, never
// <random> distributions or libm, so one seed gives byte-identical files on every platform and library version.

#include <cstdint>
#include <span>
#include <string>

namespace gen {

using u64 = std::uint64_t;
using i64 = std::int64_t;
__extension__ typedef unsigned __int128 u128; // GCC/Clang builtin; exact 64x64 products

inline u64 splitmix(u64& state) {
    u64 z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

inline u64 mix(u64 a, u64 b) {
    u64 s = a ^ (b * 0xD1B54A32D192ED03ULL);
    splitmix(s);
    return splitmix(s);
}

struct Rng {
    u64 state;
    explicit Rng(u64 seed) : state(seed) {}
    u64 next() { return splitmix(state); }
    // Multiply-shift instead of modulo: no division and no visible bias for small n.
    u64 below(u64 n) { return n == 0 ? 0 : static_cast<u64>((static_cast<u128>(next()) * n) >> 64); }
    i64 range(i64 lo, i64 hi) { return lo + static_cast<i64>(below(static_cast<u64>(hi - lo) + 1)); }
    bool pct(unsigned p) { return below(100) < p; }
    bool permille(unsigned p) { return below(1000) < p; }
    // lo + (hi - lo) * u^k: most draws near lo, a long thin tail up to hi.
    i64 skew(i64 lo, i64 hi, int k) {
        u128 p = 1;
        const u64 u = next() >> 44; // 20 bits
        for (int i = 0; i < k; ++i) p *= u;
        return lo + static_cast<i64>((static_cast<u128>(hi - lo) * p) >> (20 * k));
    }
    template <class T> const T& pick(std::span<const T> v) { return v[below(v.size())]; }
};

inline void hex_id(Rng& r, std::string& o, int n) {
    static constexpr char hex[] = "0123456789abcdef";
    for (int i = 0; i < n; ++i) o += hex[r.below(16)];
}

inline std::string uuid(Rng& r) {
    std::string s;
    hex_id(r, s, 8);
    s += '-';
    hex_id(r, s, 4);
    s += "-4";
    hex_id(r, s, 3);
    s += '-';
    s += "89ab"[r.below(4)];
    hex_id(r, s, 3);
    s += '-';
    hex_id(r, s, 12);
    return s;
}

} // namespace gen
