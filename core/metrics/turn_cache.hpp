#pragma once
// The figures of every turn, kept in memory so that an overview adds them up instead of reading them, and the
// task list ranks its tasks without reading every turn: on a heavy history milliseconds, where reading the rows
// takes most of a second.
//
// The cache follows the store by unit: every write of a unit is logged in unit_changes in the same transaction,
// so a read brings the cache to its own snapshot by reading again only the units logged since, and the overview
// it gives is exactly the one compute_overview would read. One cache serves every reader connection of a store.

#include "metrics/listings.hpp"
#include "metrics/overview.hpp"
#include "metrics/overview_input.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <type_traits>

namespace runtally {

class TurnCache {
public:
    TurnCache();
    ~TurnCache();
    TurnCache(const TurnCache&) = delete;
    TurnCache& operator=(const TurnCache&) = delete;

    /// The overview of `filter` as of the read transaction `db` is in: from the cache, brought up to that
    /// snapshot first; where the cache has already moved past it (a later snapshot of another reader), read
    /// from the store as compute_overview does.
    Result<OverviewResult> overview(Db& db, const TurnFilter& filter);

    /// rank_tasks as of the read transaction `db` is in, from the cache in the same way.
    Result<std::vector<RankedTask>> ranked_tasks(Db& db, const TurnFilter& filter);

    /// Calls `use` with the admitted turns of `filter` as of `db`'s snapshot, from the cache in the same way;
    /// it runs with the cache locked for reading, beside other reads, so it only folds.
    Status visit_turns(Db& db, const TurnFilter& filter, const TurnVisitor& use);

    /// Brings the cache up to the snapshot of `db`'s read transaction, e.g. to have it ready before the first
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
    /// Refreshes; false when the cache is past the snapshot and the store must be read instead.
    Result<bool> current_locked(Db& db);
    /// from_cache(state) when the cache is current for `db`'s snapshot, else from_store() without the lock.
    template <class FromCache, class FromStore>
    auto answer(Db& db, FromCache&& from_cache, FromStore&& from_store) -> std::invoke_result_t<FromStore>;

    /// Held alone to bring the cache up to date, shared to fold from it.
    std::shared_mutex mutex_;
    std::unique_ptr<State> state_;
    std::mutex view_mutex_;
    /// Kept between overviews so that their lists keep their room.
    OverviewRefs view_;
    /// The last log entry of a store the cache could not read.
    std::optional<std::int64_t> unreadable_at_;
};

/// cache->visit_turns where there is a cache, else the same turns read from the store.
Status visit_turns(Db& db, const TurnFilter& filter, TurnCache* cache, const TurnVisitor& use);

} // namespace runtally
