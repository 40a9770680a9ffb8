#include "platform/reveal.hpp"

#include "platform/process.hpp"

namespace runtally {

std::string file_uri(const std::filesystem::path& absolute) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (unsigned char c : absolute.native()) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
                           c == '-' || c == '.' || c == '_' || c == '~';
        if (plain) {
            uri.push_back(static_cast<char>(c));
        } else {
            uri.push_back('%');
            uri.push_back(kHex[c >> 4]);
            uri.push_back(kHex[c & 0x0F]);
        }
    }
    return uri;
}

Status reveal_file(const std::filesystem::path& path) {
    std::error_code ec;
    // Links and ".." resolved first, so that what is checked is what the tools are given.
    const auto file = std::filesystem::canonical(path, ec);
    // Only a file is shown. Anything else (a missing path, a folder, a path below a file) starts nothing, as
    // the Finder's own tool does nothing for a path it cannot find.
    if (ec || !std::filesystem::is_regular_file(file, ec)) return {};
    // The file manager's ShowItems call selects the file; the addresses are URIs, never read as options.
    auto shown = run_process("dbus-send", {"--session", "--print-reply", "--dest=org.freedesktop.FileManager1",
                                           "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1.ShowItems",
                                           "array:string:" + file_uri(file), "string:"});
    if (shown && shown->exit_status == 0) return {};
    // Without a file manager service, open the folder; xdg-open is never handed a file, which it would run or
    // open with the file's own application.
    const auto folder = file.parent_path();
    if (!std::filesystem::is_directory(folder, ec)) return {};
    auto opened = run_process("xdg-open", {file_uri(folder)});
    if (!opened) return std::unexpected(Error::text("无法打开访达：" + opened.error().message));
    return {};
}

} // namespace runtally
