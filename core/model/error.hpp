#pragma once
// The one error type of the project: every fallible operation returns Result<T>.

#include <expected>
#include <string>
#include <string_view>

namespace runtally {

enum class ErrorKind : unsigned char {
    io,        ///< an input/output failure on a named path
    database,  ///< SQLite reported a failure
    message,   ///< a text written by this program
    argument,  ///< a command argument was missing or malformed
    not_found, ///< no such command (or resource)
};

struct Error {
    ErrorKind kind = ErrorKind::message;
    /// The full user-facing text, already in its final form.
    std::string message;

    /// "io error on {path}: {error}"
    static Error io(std::string_view path, std::string_view error);
    /// "database error: {error}"
    static Error database(std::string_view error);
    static Error text(std::string message);
    static Error argument(std::string message);
    static Error not_found(std::string message);
};

template <class T> using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

/// The error of a failed result, to pass on from a function that returns another result type.
template <class T> std::unexpected<Error> failure(const std::expected<T, Error>& failed) {
    return std::unexpected(failed.error());
}

inline Error Error::io(std::string_view path, std::string_view error) {
    std::string m = "io error on ";
    m.append(path).append(": ").append(error);
    return {ErrorKind::io, std::move(m)};
}
inline Error Error::database(std::string_view error) {
    std::string m = "database error: ";
    m.append(error);
    return {ErrorKind::database, std::move(m)};
}
inline Error Error::text(std::string message) { return {ErrorKind::message, std::move(message)}; }
inline Error Error::argument(std::string message) { return {ErrorKind::argument, std::move(message)}; }
inline Error Error::not_found(std::string message) { return {ErrorKind::not_found, std::move(message)}; }

} // namespace runtally
