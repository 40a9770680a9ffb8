#include "platform/thread_name.hpp"

#include <pthread.h>

namespace runtally {

void name_this_thread(const char* name) { (void)pthread_setname_np(pthread_self(), name); }

} // namespace runtally
