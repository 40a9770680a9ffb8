/*
 * Checks the SHA-256 code that an update relies on, from hashing a download piece by piece to
 * accepting or refusing the digest expected for it. The streamed digest is compared with the
 * one-call digest and with published values. The expected digest is then followed through its two
 * steps: it must be present, and it must equal the actual one apart from case and surrounding
 * space.
 */
#include "update/digest.hpp"

#include "model/hash.hpp"

#include "support/result_text.hpp"

#include <gtest/gtest.h>

namespace runtally {
namespace {

using testing::error_text;

struct StreamCase {
    std::string data;
    std::size_t chunk;
};

TEST(UpdateDigest, StreamedDigestEqualsTheWholeDigestForAnyChunking) {
    std::string large(200'000, '\0');
    // The bytes repeat only every 251 positions (0, 131, 11, ...), which does not line up with the
    // 64-byte blocks of SHA-256, so mixing up two neighbouring blocks would change the digest.
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 131 % 251);
    // Sizes 63 and 64 lie just below and on the block size. The empty row never enters the update
    // loop and so finishes a stream that received nothing.
    const StreamCase cases[] = {
        {"", 1}, {"abc", 1}, {"abc", 3}, {large, 1}, {large, 63}, {large, 64}, {large, 65536}, {large, 200'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.data.size()) + " bytes in chunks of " + std::to_string(c.chunk));
        Sha256Stream stream;
        for (std::size_t at = 0; at < c.data.size(); at += c.chunk) {
            // substr shortens the last piece: 200,000 bytes in chunks of 63 end with one of 38.
            stream.update(std::string_view(c.data).substr(at, c.chunk));
        }
        const auto whole = sha256(c.data);
        EXPECT_EQ(stream.finish_hex(), to_hex(whole.data(), whole.size()));
    }
}

TEST(UpdateDigest, StreamMatchesKnownDigestsAndStartsAfreshAfterFinishing) {
    Sha256Stream stream;
    stream.update("ab");
    stream.update("c");
    EXPECT_EQ(stream.finish_hex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // This is the digest of empty input, so finishing has reset the stream and "abc" no longer
    // counts.
    EXPECT_EQ(stream.finish_hex(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

struct DigestCase {
    const char* expected;
    bool matches;
};

TEST(UpdateInstaller, DigestComparisonIgnoresCaseAndSurroundingSpace) {
    const std::string actual = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
    // The ideographic space U+3000 counts as surrounding space, while a space inside the digest
    // does not. The refused rows include a changed last digit, 63 and 65 digits, and an algorithm
    // prefix.
    const DigestCase cases[] = {
        {"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08", true},
        {"9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822CD15D6C15B0F00A08", true},
        {"  9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08\n", true},
        {"\u30009F86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00A08\t", true},
        {"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a09", false},
        {"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a0", false},
        {"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a080", false},
        {"9f86d081884c7d659a2feaa0c55ad015 a3bf4f1b2b0b822cd15d6c15b0f00a08", false},
        {"sha256:9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(digest_matches(actual, c.expected), c.matches);
        // Both functions must agree on every row; the second one turns a mismatch into an error.
        EXPECT_EQ(verify_digest(actual, c.expected).has_value(), c.matches);
    }
    EXPECT_EQ(error_text(verify_digest(actual, "00")), "安装包校验失败（SHA-256 不匹配），请稍后重试");
}

struct ExpectedDigestCase {
    std::optional<std::string> argument;
    const char* result; ///< the trimmed digest, or the refusal
};

TEST(UpdateInstaller, AnInstallWithoutExpectedDigestIsRefused) {
    constexpr const char* kRefused = "更新包缺少 SHA-256 校验值，已拒绝安装";
    // Only blankness is refused here. The digest is trimmed but keeps its case and may have any
    // length, since the later comparison settles those.
    const ExpectedDigestCase cases[] = {
        {std::nullopt, kRefused}, {"", kRefused},         {" \t\n", kRefused},
        {"\u3000", kRefused},     {" ABC123 ", "ABC123"}, {"abc", "abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument.value_or("(absent)"));
        const auto digest = require_expected_digest(c.argument);
        EXPECT_EQ(digest.value_or(error_text(digest)), c.result);
    }
}

} // namespace
} // namespace runtally
