// Argument texts as the bridge receives them, for every command. The input is the command name, a newline and
// the body. Decoding must reject or accept without crashing, and the read-only store commands then run on an
// empty store, so a filter that decodes also drives the queries built from it.
#include "commands/args.hpp"
#include "commands/table.hpp"
#include "store/open.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string_view>
#include <unistd.h>

namespace {

class NoEvents final : public runtally::EventSink {
public:
    void emit(std::string_view, const runtally::Json&) override {}
};

struct Harness {
    std::filesystem::path dir;
    std::unique_ptr<runtally::AppState> state;
    NoEvents events;
    std::unique_ptr<runtally::commands::Context> context;

    Harness() {
        dir = std::filesystem::temp_directory_path() / ("runtally-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        state = std::make_unique<runtally::AppState>(runtally::open_store_at(dir / "runtally.db"));
        context = std::make_unique<runtally::commands::Context>(runtally::commands::Context{*state, events, {}});
    }
    ~Harness() {
        state.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

// Commands whose work only reads the store: safe to run on every input.
const std::set<std::string_view> kReadOnly = {"overview", "tasks",           "task",        "turns",      "turn",
                                              "count",    "export_overview", "export_turn", "benchmarks", "settings"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Harness harness;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto newline = input.find('\n');
    if (newline == std::string_view::npos) return 0;
    const auto name = input.substr(0, newline);
    const auto body = input.substr(newline + 1);
    const auto table = runtally::commands::command_table();
    const auto found = std::find_if(table.begin(), table.end(), [&](const auto& c) { return c.name == name; });
    if (found == table.end()) return 0;
    const auto& command = *found;

    auto args = runtally::commands::parse_args(command.name, body);
    if (!args || !args->is_object()) return 0;
    auto work =
        command.decode(runtally::commands::ArgReader(command.name, *args, {command.args.begin(), command.args.size()}),
                       *harness.context);
    if (!work || !kReadOnly.contains(command.name)) return 0;
    if (auto* store_work = std::get_if<runtally::commands::StoreWork>(&*work)) {
        (void)harness.state->with_store(*store_work);
    } else if (auto* read_work = std::get_if<runtally::commands::ReadWork>(&*work)) {
        (void)harness.state->with_reader(read_work->run);
    }
    return 0;
}
