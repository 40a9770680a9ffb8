// The update manifest, as a download server would send it, and what the update check derives from it.
#include "update/manifest.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    auto manifest = runtally::parse_manifest(body);
    if (!manifest) return 0;
    (void)runtally::select_installer(*manifest);
    (void)runtally::to_json(runtally::build_update_info(*manifest, "0.1.0"));
    return 0;
}
