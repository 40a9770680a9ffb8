#include "model/records.hpp"

#include "model/hash.hpp"

#include <iterator>

#include <utf8.h>

namespace runtally {

std::string path_text(const std::filesystem::path& path) {
    const std::string& native = path.native();
    if (utf8::is_valid(native.begin(), native.end())) return native;
    std::string out;
    out.reserve(native.size());
    utf8::replace_invalid(native.begin(), native.end(), std::back_inserter(out));
    return out;
}

std::string path_hash(const std::filesystem::path& path) { return short_hash(path_text(path)); }

} // namespace runtally
