#pragma once
// Text and file helpers shared by the data generators.

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace gen {

/// Appends a whole number in decimal.
inline void num(std::string& o, std::int64_t v) {
    char b[24];
    auto r = std::to_chars(b, b + sizeof b, v);
    o.append(b, r.ptr);
}

/// A whole number that fills the text exactly.
inline bool parse_int(std::string_view s, auto& v) {
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

/// Writes a file in one unbuffered write; false when any of it failed, so a full disk is not a short tree.
inline bool write_file(const std::filesystem::path& p, const std::string& data) {
    std::FILE* f = std::fopen(p.c_str(), "wb");
    if (!f) return false;
    std::setvbuf(f, nullptr, _IONBF, 0);
    const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    return std::fclose(f) == 0 && ok;
}

} // namespace gen
