#include "platform/descriptors.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace runtally {
namespace {

bool add_flags(int fd, int fd_flags, int status_flags) {
    const int fd_now = ::fcntl(fd, F_GETFD);
    const int status_now = ::fcntl(fd, F_GETFL);
    return fd_now >= 0 && status_now >= 0 && ::fcntl(fd, F_SETFD, fd_now | fd_flags) == 0 &&
           ::fcntl(fd, F_SETFL, status_now | status_flags) == 0;
}

// Closes `fd` and returns -1 when the flags cannot be set, keeping the failing call's errno.
int with_flags(int fd, int fd_flags, int status_flags) {
    if (fd < 0 || add_flags(fd, fd_flags, status_flags)) return fd;
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
}

} // namespace

int pipe_cloexec(int fds[2]) {
    if (::pipe(fds) != 0) return -1;
    if (with_flags(fds[0], FD_CLOEXEC, 0) < 0) {
        ::close(fds[1]);
        return -1;
    }
    if (with_flags(fds[1], FD_CLOEXEC, 0) < 0) {
        ::close(fds[0]);
        return -1;
    }
    return 0;
}

int tcp_socket_nonblocking() { return with_flags(::socket(AF_INET, SOCK_STREAM, 0), FD_CLOEXEC, O_NONBLOCK); }

int accept_connection(int listener) {
    // An accepted socket inherits the listener's O_NONBLOCK on macOS; connections are read and written blocking.
    const int fd = with_flags(::accept(listener, nullptr, nullptr), FD_CLOEXEC, 0);
    if (fd < 0) return fd;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
    return fd;
}

// Accepted sockets carry SO_NOSIGPIPE, so a plain send() already fails with EPIPE.
ssize_t send_no_signal(int fd, const void* data, std::size_t size) { return ::send(fd, data, size, 0); }

bool Waker::open() {
    close();
    int fds[2];
    if (::pipe(fds) != 0) return false;
    read_fd_ = with_flags(fds[0], FD_CLOEXEC, O_NONBLOCK);
    write_fd_ = with_flags(fds[1], FD_CLOEXEC, O_NONBLOCK);
    if (read_fd_ < 0 || write_fd_ < 0) {
        close();
        return false;
    }
    return true;
}

void Waker::close() {
    if (read_fd_ >= 0) ::close(read_fd_);
    if (write_fd_ >= 0) ::close(write_fd_);
    read_fd_ = write_fd_ = -1;
}

void Waker::notify() const {
    // A full pipe already wakes the poll, so a failed write loses nothing.
    const char one = 1;
    (void)!::write(write_fd_, &one, 1);
}

void Waker::drain() const {
    char buffer[256];
    while (::read(read_fd_, buffer, sizeof buffer) > 0) {
    }
}

} // namespace runtally
