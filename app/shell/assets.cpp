/*
 * Finds the embedded file for a request path and, from that file's own path, the Content-Type the
 * bridge sends with it.
 */
#include "shell/assets.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace runtally::shell {

const EmbeddedFile* find_asset(std::string_view request_path) {
    if (request_path == "/") request_path = "/index.html";
    // Only exact names of the embedded set are served: nothing is looked up on disk.
    const auto files = embedded_files();
    const auto it = std::ranges::find(files, request_path, &EmbeddedFile::path);
    // The pointer refers to the storage behind the span, not to the local `files`, so it outlives
    // this call.
    return it == files.end() ? nullptr : &*it;
}

std::string_view content_type(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kTypes = {{
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".png", "image/png"},
        {".svg", "image/svg+xml"},
        {".json", "application/json"},
        {".woff2", "font/woff2"},
        {".ico", "image/x-icon"},
        {".txt", "text/plain; charset=utf-8"},
    }};
    for (const auto& [extension, type] : kTypes) {
        // The whole ending must match, case included: "/data.json" skips ".js" and reaches
        // ".json", while "/A.PNG" falls through to the default.
        if (path.ends_with(extension)) return type;
    }
    return "application/octet-stream";
}

} // namespace runtally::shell
