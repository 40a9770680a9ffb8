#include "platform/shared_library.hpp"

namespace runtally {

const char* curl_library_name() { return "/usr/lib/libcurl.4.dylib"; }

} // namespace runtally
