#include "adapters/line_reader.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

#include <simdjson.h>

namespace runtally {
namespace {

struct File {
    int fd = -1;
    ~File() {
        if (fd >= 0) ::close(fd);
    }
};

} // namespace

Status for_each_line(const std::filesystem::path& path, const std::function<void(std::string_view)>& on_line) {
    return for_each_line_while(path, [&](std::string_view line) {
        on_line(line);
        return true;
    });
}

Status for_each_line_while(const std::filesystem::path& path, const std::function<bool(std::string_view)>& on_line,
                           std::size_t first_read) {
    File file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) return std::unexpected(Error::io(path.string(), std::strerror(errno)));

    std::size_t capacity = std::max<std::size_t>(first_read, 1);
    // Not zeroed: only the bytes read are looked at, so a small file touches only a page or two.
    auto buffer = std::make_unique_for_overwrite<char[]>(capacity + simdjson::SIMDJSON_PADDING);
    std::size_t begin = 0;  // start of the first unfinished line
    std::size_t end = 0;    // end of the data read so far
    for (;;) {
        if (begin > 0 && end == capacity) {
            // Keep the unfinished line and make room behind it.
            std::memmove(buffer.get(), buffer.get() + begin, end - begin);
            end -= begin;
            begin = 0;
        }
        if (end == capacity) {
            // One line longer than the buffer: grow it.
            auto bigger = std::make_unique_for_overwrite<char[]>(2 * capacity + simdjson::SIMDJSON_PADDING);
            std::memcpy(bigger.get(), buffer.get(), end);
            buffer = std::move(bigger);
            capacity *= 2;
        }
        const ssize_t n = ::read(file.fd, buffer.get() + end, capacity - end);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(Error::io(path.string(), std::strerror(errno)));
        }
        const bool at_eof = n == 0;
        const std::size_t scan_from = end;
        end += static_cast<std::size_t>(n);

        const char* data = buffer.get();
        std::size_t cursor = scan_from;
        while (true) {
            const void* newline = std::memchr(data + cursor, '\n', end - cursor);
            if (newline == nullptr) break;
            const auto line_end = static_cast<std::size_t>(static_cast<const char*>(newline) - data);
            if (!on_line(std::string_view(data + begin, line_end - begin))) return {};
            begin = line_end + 1;
            cursor = begin;
        }
        if (at_eof) {
            if (end > begin) {
                std::memset(buffer.get() + end, 0, simdjson::SIMDJSON_PADDING);
                (void)on_line(std::string_view(data + begin, end - begin));
            }
            return {};
        }
    }
}

} // namespace runtally
