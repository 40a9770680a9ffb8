#pragma once
// libcurl's functions, from the library opened on first use.

#include "model/error.hpp"

#include <curl/curl.h>

#include <memory>

namespace runtally {

struct CurlApi {
    CURLcode (*global_init)(long flags);
    CURL* (*easy_init)();
    void (*easy_cleanup)(CURL* curl);
    CURLcode (*easy_setopt)(CURL* curl, CURLoption option, ...);
    CURLcode (*easy_getinfo)(CURL* curl, CURLINFO info, ...);
    CURLHcode (*easy_header)(CURL* curl, const char* name, size_t index, unsigned int origin, int request,
                             curl_header** header);
    CURLcode (*easy_perform)(CURL* curl);
    const char* (*easy_strerror)(CURLcode code);
    curl_slist* (*slist_append)(curl_slist* list, const char* text);
    void (*slist_free_all)(curl_slist* list);
};

/// The functions, loaded and curl_global_init run once per process; an error when the library or one of
/// them is missing.
Result<const CurlApi*> curl_api();

/// The loaded functions, once curl_api() has succeeded.
inline const CurlApi& curl_lib() { return **curl_api(); }

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_lib().easy_cleanup(curl); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

/// A handle for http and https only, without signals, naming RunTally and its version as the user agent; fails
/// when libcurl cannot be loaded.
Result<CurlHandle> make_client();

/// A request's header lines, freed with it.
struct HeaderList {
    curl_slist* list = nullptr;
    HeaderList() = default;
    HeaderList(const HeaderList&) = delete;
    HeaderList& operator=(const HeaderList&) = delete;
    ~HeaderList() {
        if (list != nullptr) curl_lib().slist_free_all(list);
    }
};

} // namespace runtally
