#pragma once
// The figures of every turn, kept in memory so that an overview adds them up instead of reading them: a heavy
// history's overview then takes milliseconds, where reading its rows takes most of a second.
//
// The summary follows the store by unit: every write of a unit is logged in unit_changes in the same transaction,
// so a read brings the summary to its own snapshot by reading again only the units logged since, and the overview
// it gives is exactly the one compute_overview would read. One summary serves every reader connection of a store.

#include "metrics/overview.hpp"

#include <memory>
#include <mutex>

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

    /// Brings the summary up to the snapshot of `db`'s read transaction, e.g. to have it ready before the first
    /// overview is asked.
    Status refresh(Db& db);

    struct State;

private:
    Status refresh_locked(Db& db);

    std::mutex mutex_;
    std::unique_ptr<State> state_;
};

} // namespace runtally
