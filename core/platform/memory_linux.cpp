#include "platform/memory.hpp"

#include <malloc.h>

namespace runtally {

void share_heap_between_threads() {
    // Two arenas for two cores: the workers seldom allocate at once, and a failure leaves the default.
    (void)mallopt(M_ARENA_MAX, 2);
}

} // namespace runtally
