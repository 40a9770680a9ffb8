#include "model/records.hpp"

#include "model/hash.hpp"
#include "model/text.hpp"

namespace runtally {

std::string path_text(const std::filesystem::path& path) { return valid_utf8(path.native()); }

std::string path_hash(const std::filesystem::path& path) { return short_hash(path_text(path)); }

} // namespace runtally
