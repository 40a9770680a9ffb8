/*
 * Opens libcurl at run time, gathers the functions it needs into one table, and hands out
 * configured easy handles. make_client() goes through curl_api(), which loads the table on its
 * first call and keeps the outcome. curl_lib() dereferences that outcome without looking at its
 * error, so it may be used only once curl_api() has succeeded.
 */
#include "update/curl_api.hpp"

#include "platform/shared_library.hpp"
#include "update/version.hpp"

#include <string>
#include <type_traits>

namespace runtally {
namespace {

// A product token of nine characters followed directly by the version.
constexpr std::string_view kUserAgentProduct = "RunTally/";

Result<CurlApi> load() {
    auto library = open_shared_library(curl_library_name());
    if (!library) return std::unexpected(library.error());
    CurlApi api{};
    std::string missing;
    // The cast takes its type from the slot passed in, so it follows the declaration in CurlApi.
    // Only the first absent name is kept for the error.
    const auto bind = [&](auto& function, const char* name) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(shared_library_symbol(*library, name));
        if (function == nullptr && missing.empty()) missing = name;
    };
    bind(api.global_init, "curl_global_init");
    bind(api.easy_init, "curl_easy_init");
    bind(api.easy_cleanup, "curl_easy_cleanup");
    bind(api.easy_setopt, "curl_easy_setopt");
    bind(api.easy_getinfo, "curl_easy_getinfo");
    bind(api.easy_header, "curl_easy_header");
    bind(api.easy_perform, "curl_easy_perform");
    bind(api.easy_strerror, "curl_easy_strerror");
    bind(api.slist_append, "curl_slist_append");
    bind(api.slist_free_all, "curl_slist_free_all");
    if (!missing.empty()) return std::unexpected(Error::text(std::string(curl_library_name()) + " 缺少 " + missing));
    api.global_init(CURL_GLOBAL_DEFAULT);
    return api;
}

} // namespace

Result<const CurlApi*> curl_api() {
    // A local static is initialised once even when threads race here. A failed load is kept as
    // well, so later calls return the same error without trying again.
    static const Result<CurlApi> api = load();
    if (!api) return std::unexpected(api.error());
    return &*api;
}

Result<CurlHandle> make_client() {
    if (auto api = curl_api(); !api) {
        return std::unexpected(Error::text("初始化网络请求失败：" + api.error().message));
    }
    CurlHandle curl(curl_lib().easy_init());
    if (!curl) return std::unexpected(Error::text("初始化网络请求失败：curl_easy_init"));
    const std::string user_agent = std::string(kUserAgentProduct) + std::string(kCurrentVersion);
    // curl copies string options, so the local string may go once this returns.
    curl_lib().easy_setopt(curl.get(), CURLOPT_USERAGENT, user_agent.c_str());
    // Redirects are not followed here: a caller that wants them follows them after checking each address.
    curl_lib().easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    // Without this, curl may use signals for timeouts, which is unsafe in a program with several
    // threads.
    curl_lib().easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    return curl;
}

} // namespace runtally
