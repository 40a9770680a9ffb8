#include "platform/reveal.hpp"

#include "platform/process.hpp"

namespace runtally {

Status reveal_file(const std::filesystem::path& path) {
    std::error_code ec;
    // An absolute path cannot be mistaken for one of open's options.
    const auto absolute = std::filesystem::absolute(path, ec);
    if (ec) return std::unexpected(Error::text("无法打开访达：" + ec.message()));
    auto opened = run_process("open", {"-R", absolute.string()});
    if (!opened) return std::unexpected(Error::text("无法打开访达：" + opened.error().message));
    return {};
}

} // namespace runtally
