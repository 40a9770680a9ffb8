#pragma once
// Libraries opened when first needed instead of at start: every command, even one that runs for a tenth of a
// second, would otherwise pay for loading them and everything they depend on.

#include "model/error.hpp"

#include <string>

namespace runtally {

/// The file name of the system's libcurl.
const char* curl_library_name();

/// Opens the library `name` (found the way the system finds libraries) for the rest of the process.
Result<void*> open_shared_library(const char* name);

/// The address of `symbol` in a library opened by open_shared_library, or nullptr.
void* shared_library_symbol(void* library, const char* symbol);

} // namespace runtally
