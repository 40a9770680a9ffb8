#pragma once
// The UI files built into the binary, served by path.

#include <span>
#include <string_view>

namespace runtally::shell {

struct EmbeddedFile {
    std::string_view path; ///< "/index.html", "/assets/..."
    std::string_view bytes;
};

/// Every embedded file; generated at build time.
std::span<const EmbeddedFile> embedded_files();

/// The file served for a request path ("/" is "/index.html"); nothing for any path outside the set.
const EmbeddedFile* find_asset(std::string_view request_path);

/// The Content-Type for a file by its extension.
std::string_view content_type(std::string_view path);

} // namespace runtally::shell
