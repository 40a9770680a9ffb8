#pragma once
// File descriptors with the flags RunTally always wants: closed on exec, so a launched helper inherits none of
// the bridge's sockets, and never raising SIGPIPE, so a page that goes away mid-answer cannot end the process.
// Linux sets these atomically with the call (descriptors_linux.cpp); macOS sets them just after
// (descriptors_macos.cpp), which is safe because RunTally starts its helpers with posix_spawn and closes nothing
// to them in between.
//
// Each call returns -1 and leaves errno set on failure, as the system call it wraps.

#include <cstddef>

#include <sys/types.h>

namespace runtally {

/// pipe() with both ends closed on exec.
int pipe_cloexec(int fds[2]);

/// A non-blocking TCP/IPv4 socket, closed on exec.
int tcp_socket_nonblocking();

/// accept() of a blocking connection that is closed on exec and never raises SIGPIPE.
int accept_connection(int listener);

/// send() that fails with EPIPE instead of raising SIGPIPE when the peer has gone.
ssize_t send_no_signal(int fd, const void* data, std::size_t size);

/// A descriptor that poll() sees readable after notify() until drain(): how other threads wake a thread that
/// waits in poll().
class Waker {
public:
    Waker() = default;
    Waker(const Waker&) = delete;
    Waker& operator=(const Waker&) = delete;
    ~Waker() { close(); }

    /// Makes the descriptor; false (errno set) when the system refuses.
    bool open();
    void close();
    /// The descriptor to poll for POLLIN; -1 before open().
    int fd() const { return read_fd_; }
    /// Safe from any thread; wakes pending and future polls until drain().
    void notify() const;
    /// Called by the polling thread once it has seen the descriptor readable.
    void drain() const;

private:
    int read_fd_ = -1;
    int write_fd_ = -1; ///< the same as read_fd_ where one descriptor does both
};

} // namespace runtally
