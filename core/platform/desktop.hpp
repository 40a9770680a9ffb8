#pragma once
// Handing things to the desktop: opening an address in the default browser.

#include "model/error.hpp"

#include <string>

namespace runtally {

/// Opens `url` in the user's browser without waiting for it ("open" on macOS, "xdg-open" elsewhere).
Status open_in_browser(const std::string& url);

} // namespace runtally
