#pragma once
// Naming the calling thread, so that debuggers and `top -H` show what each of RunTally's threads does. The
// call differs by platform (thread_name_linux.cpp, thread_name_macos.cpp).

namespace runtally {

/// Names the calling thread; names longer than 15 characters are cut by the system. Failure is ignored.
void name_this_thread(const char* name);

} // namespace runtally
