#include "platform/memory.hpp"

namespace runtally {

// The system allocator's zones already share freed memory between threads.
void share_heap_between_threads() {}

} // namespace runtally
