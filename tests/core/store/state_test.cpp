#include "store/state.hpp"

#include "store/open.hpp"
#include "support/temp_home.hpp"

#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

namespace runtally {
namespace {

TEST(AppState, UnopenedStoreAnswersWithItsOpeningText) {
    AppState state(std::unexpected(Error::text("本地数据库打不开（/x）：database error: file is not a database")));
    auto result = state.with_store([](Db&) -> Result<int> { return 1; });
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, "本地数据库打不开（/x）：database error: file is not a database");
}

TEST(AppState, AHolderThatThrowsLeavesTheLockBrokenForEveryLaterUser) {
    testing::TempHome home;
    AppState state(open_store());
    ASSERT_EQ(state.with_store([](Db& db) { return db.query_int("SELECT 41 + 1"); }), 42);

    auto thrown = state.with_store([](Db&) -> Result<int> { throw std::runtime_error("boom"); });
    ASSERT_FALSE(thrown.has_value());
    EXPECT_EQ(thrown.error().message, "boom");

    std::thread other([&] {
        auto later = state.with_store([](Db&) -> Result<int> { return 1; });
        ASSERT_FALSE(later.has_value());
        EXPECT_EQ(later.error().message, "本地库的锁坏了");
    });
    other.join();
}

} // namespace
} // namespace runtally
