#include "platform/shared_library.hpp"

namespace runtally {

const char* curl_library_name() { return "libcurl.so.4"; }

} // namespace runtally
