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

Result<std::int64_t> for_each_line(const std::filesystem::path& path,
                                   const std::function<void(std::string_view)>& on_line, std::size_t max_line) {
    return for_each_line_while(
        path,
        [&](std::string_view line) {
            on_line(line);
            return true;
        },
        kLineChunk, max_line);
}

Result<std::int64_t> for_each_line_while(const std::filesystem::path& path,
                                         const std::function<bool(std::string_view)>& on_line, std::size_t first_read,
                                         std::size_t max_line) {
    File file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) return std::unexpected(Error::io(path.string(), std::strerror(errno)));

    std::size_t capacity = std::max<std::size_t>(first_read, 1);
    // Not zeroed: only the bytes read are looked at, so a small file touches only a page or two.
    auto buffer = std::make_unique_for_overwrite<char[]>(capacity + simdjson::SIMDJSON_PADDING);
    std::size_t begin = 0;     // start of the first unfinished line
    std::size_t end = 0;       // end of the data read so far
    bool passing_over = false; // the unfinished line is too long and its bytes are dropped
    std::int64_t too_long = 0;
    for (;;) {
        if (begin > 0 && end == capacity) {
            // Keep the unfinished line and make room behind it.
            std::memmove(buffer.get(), buffer.get() + begin, end - begin);
            end -= begin;
            begin = 0;
        }
        if (end == capacity) {
            // One line longer than the buffer: grow it, but never past what a line handed on needs (the line
            // and its newline).
            const std::size_t grown = max_line - capacity < capacity ? max_line + 1 : 2 * capacity;
            auto bigger = std::make_unique_for_overwrite<char[]>(grown + simdjson::SIMDJSON_PADDING);
            std::memcpy(bigger.get(), buffer.get(), end);
            buffer = std::move(bigger);
            capacity = grown;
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
            if (passing_over || line_end - begin > max_line) {
                passing_over = false;
                ++too_long;
            } else if (!on_line(std::string_view(data + begin, line_end - begin))) {
                return too_long;
            }
            begin = line_end + 1;
            cursor = begin;
        }
        if (end - begin > max_line) {
            passing_over = true;
            begin = end = 0;
        }
        if (at_eof) {
            if (passing_over) {
                ++too_long;
            } else if (end > begin) {
                std::memset(buffer.get() + end, 0, simdjson::SIMDJSON_PADDING);
                (void)on_line(std::string_view(data + begin, end - begin));
            }
            return too_long;
        }
    }
}

} // namespace runtally
