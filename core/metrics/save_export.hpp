#pragma once
// Saving a report into the user's Downloads folder without overwriting an earlier one.

#include "model/error.hpp"

#include <filesystem>
#include <string_view>

namespace runtally {

/// Creates ~/Downloads/<last component of filename> with `content`, adding "-2" ... "-999" before the extension
/// while the name is taken by a file or a link; never overwrites or follows a link. Returns the written path.
Result<std::filesystem::path> save_export(std::string_view filename, std::string_view content);

} // namespace runtally
