#include "shell/event_hub.hpp"

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace runtally::shell {
namespace {

using namespace std::chrono_literals;

TEST(EventHubTest, PagesOpeningTogetherCannotPassTheLimit) {
    EventHub hub;
    constexpr std::size_t kLimit = 8;
    constexpr std::size_t kPages = 9;
    std::latch start(kPages);
    std::atomic<std::size_t> taken{0};
    std::vector<std::jthread> pages;
    for (std::size_t i = 0; i < kPages; ++i) {
        pages.emplace_back([&] {
            start.arrive_and_wait();
            if (hub.try_subscribe(kLimit)) ++taken;
        });
    }
    pages.clear();
    EXPECT_EQ(taken.load(), kLimit);
    EXPECT_EQ(hub.subscriber_count(), kLimit);
}

TEST(EventHubTest, AnUnsubscribedPageFreesItsPlace) {
    EventHub hub;
    auto first = hub.try_subscribe(1);
    ASSERT_TRUE(first);
    EXPECT_FALSE(hub.try_subscribe(1));
    hub.unsubscribe(first);
    EXPECT_TRUE(hub.try_subscribe(1));
}

TEST(EventHubTest, AWaitWithNothingToSendLastsItsTimeout) {
    // The event stream's loop calls next() again right after it returns empty: an early return would spin.
    EventHub hub;
    auto subscription = hub.try_subscribe(1);
    ASSERT_TRUE(subscription);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(subscription->next(200ms));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 200ms);
    EXPECT_FALSE(subscription->closed());
}

TEST(EventHubTest, AWaitEndsWithTheNextEventOrTheClose) {
    EventHub hub;
    auto subscription = hub.try_subscribe(1);
    ASSERT_TRUE(subscription);
    std::jthread emitter([&] { hub.emit("scan-progress", Json{{"done", 1}}); });
    EXPECT_EQ(subscription->next(1min), EventHub::frame("scan-progress", Json{{"done", 1}}));

    std::jthread closer([&] { hub.close(); });
    EXPECT_FALSE(subscription->next(1min));
    EXPECT_TRUE(subscription->closed());
    EXPECT_TRUE(hub.try_subscribe(2)->closed()); // a page that comes after the close ends at once
}

} // namespace
} // namespace runtally::shell
