#pragma once
// The installer's SHA-256, computed while it streams in, and its comparison with the manifest's digest.

#include "model/error.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace runtally {

/// SHA-256 fed chunk by chunk, so that an installer is never held in memory whole.
class Sha256Stream {
public:
    Sha256Stream();
    ~Sha256Stream();
    Sha256Stream(Sha256Stream&&) noexcept;
    Sha256Stream& operator=(Sha256Stream&&) noexcept;

    /// Adds the next bytes.
    void update(std::string_view chunk);
    /// The digest of everything added, as 64 lowercase hexadecimal characters; the stream starts afresh.
    std::string finish_hex();

private:
    struct State;
    std::unique_ptr<State> state_;
};

/// The expected digest, trimmed; refuses an install without one.
Result<std::string> require_expected_digest(const std::optional<std::string>& sha256);

/// Same length and equal ignoring ASCII case, after trimming `expected`.
bool digest_matches(std::string_view actual_hex, std::string_view expected);

/// Succeeds when the installer's digest matches the expected one.
Status verify_digest(std::string_view actual_hex, std::string_view expected);

} // namespace runtally
