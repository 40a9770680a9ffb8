#include "platform/shared_library.hpp"

#include <dlfcn.h>

namespace runtally {

Result<void*> open_shared_library(const char* name) {
    void* library = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* why = ::dlerror();
        return std::unexpected(Error::text(why != nullptr ? std::string(why) : std::string(name)));
    }
    return library;
}

void* shared_library_symbol(void* library, const char* symbol) { return ::dlsym(library, symbol); }

} // namespace runtally
