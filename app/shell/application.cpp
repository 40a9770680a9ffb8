#include "shell/application.hpp"

#include "store/open.hpp"
#include "store/scan.hpp"

namespace runtally::shell {

Application::Application() : state_(open_store()), context_{state_, hub_, {}, &summary_} {}

void Application::start_background_sync(std::chrono::milliseconds interval) {
    autosync_ = start_autosync(state_, hub_, interval);
    // A failure here is met again, and reported, by the first overview.
    warm_summary_ = std::jthread([this] { (void)state_.with_reader([this](Db& db) { return summary_.refresh(db); }); });
}

} // namespace runtally::shell
