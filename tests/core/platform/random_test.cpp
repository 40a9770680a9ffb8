#include "platform/random.hpp"

#include <cstddef>
#include <string>

#include <gtest/gtest.h>

namespace runtally {
namespace {

// getentropy, one of the sources, gives at most 256 bytes a call, so one length goes past that.
TEST(RandomBytes, GivesAsManyBytesAsAsked) {
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{32}, std::size_t{1000}}) {
        SCOPED_TRACE(std::to_string(count));
        EXPECT_EQ(random_bytes(count).size(), count);
    }
}

TEST(RandomBytes, TwoDrawsDiffer) { EXPECT_NE(random_bytes(32), random_bytes(32)); }

} // namespace
} // namespace runtally
