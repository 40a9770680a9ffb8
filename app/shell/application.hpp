#pragma once
// Start-up: open the store, build the application state, start the background sync, then serve.

#include "commands/table.hpp"
#include "shell/event_hub.hpp"
#include "store/state.hpp"

#include <chrono>
#include <functional>
#include <thread>

namespace runtally::shell {

class Application {
public:
    /// Opens the store (or keeps why it could not) and builds the state; nothing runs yet.
    Application();

    /// Starts the thread that scans every `interval`, and the one that reads the overview's cache so that
    /// the first overview finds it ready and keeps it current while scans write.
    void start_background_sync(std::chrono::milliseconds interval);

    AppState& state() { return state_; }
    EventHub& hub() { return hub_; }
    commands::Context& context() { return context_; }

private:
    static constexpr std::chrono::seconds kSummaryPace{2};

    void keep_turn_cache_current(std::stop_token stop);

    AppState state_;
    EventHub hub_;
    TurnCache cache_;
    commands::Context context_;
    std::jthread autosync_;
    std::jthread cache_keeper_;
};

} // namespace runtally::shell
