#pragma once
// How a long-running process asks the system allocator to keep its memory close (memory_linux.cpp,
// memory_macos.cpp).

namespace runtally {

/// Keeps the heap in few arenas, for a process whose worker threads take turns with large answers: glibc gives
/// each thread an arena of its own and keeps what each freed, which doubled `runtally serve`'s peak on a heavy
/// history. Where the allocator has no such setting, nothing changes.
void share_heap_between_threads();

} // namespace runtally
