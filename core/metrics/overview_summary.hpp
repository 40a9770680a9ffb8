#pragma once
// The figures of every turn, kept in memory so that an overview adds them up instead of reading them, and the
// task list ranks its tasks without reading every turn: on a heavy history milliseconds, where reading the rows
// takes most of a second.
//
// The summary follows the store by unit: every write of a unit is logged in unit_changes in the same transaction,
// so a read brings the summary to its own snapshot by reading again only the units logged since, and the overview
// it gives is exactly the one compute_overview would read. One summary serves every reader connection of a store.

#include "metrics/listings.hpp"
#include "metrics/overview.hpp"
#include "metrics/overview_input.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <type_traits>

namespace runtally {

class OverviewSummary {
public:
    OverviewSummary();
    ~OverviewSummary();
    OverviewSummary(const OverviewSummary&) = delete;
    OverviewSummary& operator=(const OverviewSummary&) = delete;

    /// The overview of `filter` as of the read transaction `db` is in: from the summary, brought up to that
    /// snapshot first; where the summary has already moved past it (a later snapshot of another reader), read
    /// from the store as compute_overview does.
    Result<OverviewResult> overview(Db& db, const TurnFilter& filter);

    /// rank_tasks as of the read transaction `db` is in, from the summary in the same way.
    Result<std::vector<RankedTask>> ranked_tasks(Db& db, const TurnFilter& filter);

    /// Calls `use` with the admitted turns of `filter` as of `db`'s snapshot, from the summary in the same way;
    /// it runs with the summary locked for reading, beside other reads, so it only folds.
    Status visit_turns(Db& db, const TurnFilter& filter, const TurnVisitor& use);

    /// Brings the summary up to the snapshot of `db`'s read transaction, e.g. to have it ready before the first
    /// overview is asked.
    Status refresh(Db& db);

    struct State;
    /// The first and last entries of the store's log of written units.
    struct LogBounds {
        std::int64_t first = 0;
        std::int64_t last = 0;
    };

private:
    Status refresh_locked(Db& db, const LogBounds& bounds);
    /// Refreshes; false when the summary is past the snapshot and the store must be read instead.
    Result<bool> current_locked(Db& db);
    /// from_summary(state) when the summary is current for `db`'s snapshot, else from_store() without the lock.
    template <class FromSummary, class FromStore>
    auto answer(Db& db, FromSummary&& from_summary, FromStore&& from_store) -> std::invoke_result_t<FromStore>;

    /// Held alone to bring the summary up to date, shared to fold from it.
    std::shared_mutex mutex_;
    std::unique_ptr<State> state_;
    std::mutex view_mutex_;
    /// Kept between overviews so that their lists keep their room.
    OverviewView view_;
    /// The last log entry of a store the summary could not read.
    std::optional<std::int64_t> unreadable_at_;
};

/// summary->visit_turns where there is a summary, else the same turns read from the store.
Status visit_turns(Db& db, const TurnFilter& filter, OverviewSummary* summary, const TurnVisitor& use);

} // namespace runtally
