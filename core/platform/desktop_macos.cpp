#include "platform/desktop.hpp"

#include "platform/process.hpp"

#include <thread>

namespace runtally {

Status open_in_browser(const std::string& url) {
    // open can linger while it hands over; nobody needs to wait for it.
    std::thread([url] { (void)run_process("open", {url}); }).detach();
    return {};
}

} // namespace runtally
