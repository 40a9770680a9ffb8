#include "shell/application.hpp"

#include "store/open.hpp"
#include "store/scan.hpp"

namespace runtally::shell {

Application::Application() : state_(open_store()), context_{state_, hub_, {}} {}

void Application::start_background_sync(std::chrono::milliseconds interval) {
    autosync_ = start_autosync(state_, hub_, interval);
}

} // namespace runtally::shell
