#pragma once
// The command table: every command the UI (through the bridge) and `runtally call` can run, with its argument
// decoder. One dispatcher serves every caller; the decoded work says whether it needs the store.
//
// dispatch may be called from any thread but the window's: store commands block on the store mutex.

#include "commands/args.hpp"
#include "metrics/turn_cache.hpp"
#include "model/error.hpp"
#include "model/json.hpp"
#include "sqlite/db.hpp"
#include "store/events.hpp"
#include "store/state.hpp"

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace runtally::commands {

inline constexpr std::string_view kAppVersion = "0.1.0";

/// What a command may use besides its arguments.
struct Context {
    AppState& state;
    EventSink& events;
    /// Ends the process in an orderly way with a status (the window closes, the server stops).
    std::function<void(int)> request_exit;
    /// Where a long-running process keeps the figures of every turn in memory for the overview; without it
    /// (a single call) the overview reads its rows.
    TurnCache* cache = nullptr;
    /// The store's stamp now (store_stamp), for a caller that keeps answers; empty or unset: none is given.
    std::function<std::string()> store_stamp;
};

/// Work that runs with the store mutex held (it writes), work that only reads and runs on a reader beside the
/// writer in one read transaction, or work that needs no store (or takes it itself).
using StoreWork = std::function<Result<Json>(Db&)>;
struct ReadWork {
    std::function<Result<Json>(Db&)> run;
};
using FreeWork = std::function<Result<Json>()>;
using Work = std::variant<StoreWork, ReadWork, FreeWork>;

struct Command {
    std::string_view name;
    /// Checks and decodes the arguments, read through a reader that names this command in its errors; the
    /// returned work does the command: under the store mutex when it is StoreWork, on a reader when ReadWork.
    Result<Work> (*decode)(const ArgReader& args, Context& context);
    /// The names of the arguments it reads: the interface's wire file is written from them, and the reader
    /// refuses (in debug builds) to read a name not listed.
    ArgNames args;
};

/// Every registered command, in table order.
std::span<const Command> command_table();

/// Runs one command: argument errors and unknown names are rejected before any work; store commands run
/// under the store mutex. The error is the text the caller shows.
Result<Json> dispatch(std::string_view name, const Json& args, Context& context);

/// Parses the argument text, then dispatches.
Result<Json> dispatch_text(std::string_view name, std::string_view args_text, Context& context);

/// A read's answer with the store's stamp taken before it was read, or none when the caller's kept answer is still
/// the store's: the caller named the stamp it came with and the store has not changed since.
struct StampedAnswer {
    std::optional<Json> json;
    /// Empty for a command that is not a read of the store, or when no stamp could be taken.
    std::string stamp;
};

/// dispatch_text for a caller that keeps the answers of reads: a read asked with `kept_stamp` equal to the
/// store's stamp now is not run. Any other command runs as dispatch_text runs it, with no stamp.
Result<StampedAnswer> dispatch_text_stamped(std::string_view name, std::string_view args_text, Context& context,
                                            std::string_view kept_stamp);

} // namespace runtally::commands
