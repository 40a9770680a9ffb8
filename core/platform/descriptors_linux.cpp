#include "platform/descriptors.hpp"

#include <cstdint>

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace runtally {

int pipe_cloexec(int fds[2]) { return ::pipe2(fds, O_CLOEXEC); }

int tcp_socket_nonblocking() { return ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0); }

int accept_connection(int listener) { return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC); }

ssize_t send_no_signal(int fd, const void* data, std::size_t size) { return ::send(fd, data, size, MSG_NOSIGNAL); }

bool Waker::open() {
    close();
    read_fd_ = write_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return read_fd_ >= 0;
}

void Waker::close() {
    if (read_fd_ >= 0) ::close(read_fd_);
    read_fd_ = write_fd_ = -1;
}

void Waker::notify() const {
    const std::uint64_t one = 1;
    (void)!::write(write_fd_, &one, sizeof one);
}

void Waker::drain() const {
    std::uint64_t count = 0;
    (void)!::read(read_fd_, &count, sizeof count);
}

} // namespace runtally
