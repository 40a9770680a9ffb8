#include "platform/thread_name.hpp"

#include <pthread.h>

namespace runtally {

// macOS names only the calling thread, so its call takes the name alone.
void name_this_thread(const char* name) { (void)pthread_setname_np(name); }

} // namespace runtally
