#include "platform/desktop.hpp"

namespace runtally {

std::vector<std::string> browser_command(const std::string& target) { return {"xdg-open", target}; }

} // namespace runtally
