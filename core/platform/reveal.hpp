#pragma once
// Showing a saved file in the desktop's file manager.

#include "model/error.hpp"

#include <filesystem>

namespace runtally {

/// Shows `path` selected in the file manager and waits for the tool to finish. Fails with
/// "无法打开访达：{error}" only when nothing could be started; a path that is not an existing file shows
/// nothing and is not an error.
Status reveal_file(const std::filesystem::path& path);

/// file:// address of an absolute path, percent-encoded.
std::string file_uri(const std::filesystem::path& absolute);

} // namespace runtally
