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
    const auto absolute = std::filesystem::absolute(path, ec);
    if (ec) return std::unexpected(Error::text("无法打开访达：" + ec.message()));
    // The file manager's ShowItems call selects the file; the addresses are URIs, never read as options.
    auto shown = run_process("dbus-send", {"--session", "--print-reply", "--dest=org.freedesktop.FileManager1",
                                           "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1.ShowItems",
                                           "array:string:" + file_uri(absolute), "string:"});
    if (shown && shown->exit_status == 0) return {};
    auto opened = run_process("xdg-open", {file_uri(absolute.parent_path())});
    if (!opened) return std::unexpected(Error::text("无法打开访达：" + opened.error().message));
    return {};
}

} // namespace runtally
