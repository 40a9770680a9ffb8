/*
 * Hashes the installer as it arrives and compares the result with the digest the caller expects.
 * install_update() calls require_expected_digest() before downloading, Download passes update()
 * each chunk it has written to disk, and finish_hex() then supplies the text for verify_digest().
 */
#include "update/digest.hpp"

#include "model/hash.hpp"
#include "model/text.hpp"

#include <algorithm>

#include <openssl/evp.h>

namespace runtally {
namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

} // namespace

struct Sha256Stream::State {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context{EVP_MD_CTX_new(), EVP_MD_CTX_free};
};

Sha256Stream::Sha256Stream() : state_(std::make_unique<State>()) {
    // SHA-256 in memory fails only when allocation does, which the rest of the program does not survive
    // either.
    EVP_DigestInit_ex(state_->context.get(), EVP_sha256(), nullptr);
}

// Defaulted here because destroying or replacing state_ needs the complete State. A moved-from
// stream holds none, so it may only be destroyed or assigned to.
Sha256Stream::~Sha256Stream() = default;
Sha256Stream::Sha256Stream(Sha256Stream&&) noexcept = default;
Sha256Stream& Sha256Stream::operator=(Sha256Stream&&) noexcept = default;

void Sha256Stream::update(std::string_view chunk) {
    EVP_DigestUpdate(state_->context.get(), chunk.data(), chunk.size());
}

std::string Sha256Stream::finish_hex() {
    Sha256Digest digest{};
    unsigned int size = 0;
    EVP_DigestFinal_ex(state_->context.get(), digest.data(), &size);
    // A finalised context takes no more data until it is initialised again.
    EVP_DigestInit_ex(state_->context.get(), EVP_sha256(), nullptr);
    return to_hex(digest.data(), digest.size());
}

Result<std::string> require_expected_digest(const std::optional<std::string>& sha256) {
    // A missing digest and a blank one such as "  " both end up empty and are refused.
    const auto trimmed = sha256 ? trim_text(*sha256) : std::string_view{};
    if (trimmed.empty()) return std::unexpected(Error::text("更新包缺少 SHA-256 校验值，已拒绝安装"));
    return std::string(trimmed);
}

bool digest_matches(std::string_view actual_hex, std::string_view expected) {
    expected = trim_text(expected);
    // Lengths must agree too: "AB12" matches "ab12", but "ab1" does not.
    return std::ranges::equal(actual_hex, expected, [](char a, char b) { return ascii_lower(a) == ascii_lower(b); });
}

Status verify_digest(std::string_view actual_hex, std::string_view expected) {
    if (digest_matches(actual_hex, expected)) return {};
    return std::unexpected(Error::text("安装包校验失败（SHA-256 不匹配），请稍后重试"));
}

} // namespace runtally
