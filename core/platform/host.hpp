#pragma once
// The machine's network name.

#include <optional>
#include <string>

namespace runtally {

/// The host name, or nothing when the system gives none.
std::optional<std::string> host_name();

} // namespace runtally
