/*
 * Checks that executable_path gives an absolute path ending in core_tests, the binary running this
 * test.
 */
#include "platform/executable.hpp"

#include <gtest/gtest.h>

namespace runtally {
namespace {

TEST(ExecutablePath, NamesTheRunningTestBinary) {
    const auto path = executable_path();
    ASSERT_TRUE(path.has_value());
    EXPECT_TRUE(path->is_absolute());
    EXPECT_EQ(path->filename(), "core_tests");
}

} // namespace
} // namespace runtally
