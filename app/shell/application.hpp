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

    /// Starts the thread that scans every `interval`, and reads the overview's summary so that the first
    /// overview finds it ready.
    void start_background_sync(std::chrono::milliseconds interval);

    AppState& state() { return state_; }
    EventHub& hub() { return hub_; }
    commands::Context& context() { return context_; }

private:
    AppState state_;
    EventHub hub_;
    OverviewSummary summary_;
    commands::Context context_;
    std::jthread autosync_;
    std::jthread warm_summary_;
};

} // namespace runtally::shell
