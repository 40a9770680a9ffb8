/*
 * Keeps two structures per agent, the acknowledged baseline and the running union of what scans
 * met, stored as JSON text in one row. Saving reads the row, merges in memory and writes it back;
 * reviewing copies one column over the other inside SQL; loading parses the rows into a map. A
 * database or parse error goes back to the caller as an unexpected value.
 */
#include "store/fingerprints.hpp"

#include "store/clock.hpp"

namespace runtally {

Result<Json> save_fingerprint(Db& db, Agent agent, const Structure& met,
                              const std::optional<std::string>& installed_version) {
    auto select = db.prepare("SELECT baseline_version, baseline_json, seen_json FROM fingerprints WHERE agent = ?1");
    if (!select) return std::unexpected(select.error());
    if (auto s = select->bind(to_text(agent)); !s) return std::unexpected(s.error());
    auto row = select->step();
    if (!row) return std::unexpected(row.error());

    FingerprintRow saved;
    if (*row) {
        // Both stored texts must parse before anything is written, so a row that can't be read
        // fails the save and stays as it was.
        auto baseline = structure_from_json(select->text(1));
        if (!baseline) return std::unexpected(baseline.error());
        auto seen = structure_from_json(select->text(2));
        if (!seen) return std::unexpected(seen.error());
        saved.baseline_version = select->opt_text(0);
        saved.baseline = std::move(*baseline);
        saved.seen = std::move(*seen);
        // A scan passes only what it parsed this time, without the unchanged units, so the stored
        // structure has to be merged in or earlier finds would be lost.
        saved.seen.merge(met);
    } else {
        // Everything met on the first scan counts as acknowledged.
        saved.baseline_version = installed_version;
        saved.baseline = met;
        saved.seen = met;
    }
    // Only app_version follows the installed program: with a baseline from 1.0 and 1.1 installed,
    // the row holds 1.1 beside baseline_version 1.0 until a review.
    saved.app_version = installed_version;
    saved.updated_at_ms = now_ms();

    auto upsert = db.prepare(
        "INSERT INTO fingerprints (agent, app_version, baseline_version, baseline_json, seen_json, updated_at_ms) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT (agent) DO UPDATE SET app_version = excluded.app_version, "
        "baseline_version = excluded.baseline_version, baseline_json = excluded.baseline_json, "
        "seen_json = excluded.seen_json, updated_at_ms = excluded.updated_at_ms");
    if (!upsert) return std::unexpected(upsert.error());
    auto status =
        upsert->execute(to_text(agent), saved.app_version, saved.baseline_version, dump_text(to_json(saved.baseline)),
                        dump_text(to_json(saved.seen)), saved.updated_at_ms);
    if (!status) return std::unexpected(status.error());
    return fingerprint_report(saved);
}

// An agent without a row matches nothing, and no row is created.
Status review_fingerprint(Db& db, Agent agent) {
    auto update = db.prepare(
        "UPDATE fingerprints SET baseline_json = seen_json, baseline_version = app_version WHERE agent = ?1");
    if (!update) return std::unexpected(update.error());
    return update->execute(to_text(agent));
}

Result<std::map<Agent, FingerprintRow>> load_fingerprints(Db& db) {
    auto select = db.prepare("SELECT agent, app_version, baseline_version, baseline_json, seen_json, updated_at_ms "
                             "FROM fingerprints ORDER BY agent");
    if (!select) return std::unexpected(select.error());
    std::map<Agent, FingerprintRow> rows;
    auto read = for_each_row(*select, [&](Stmt& row) -> Status {
        const auto agent = from_text<Agent>(row.text(0));
        if (!agent) return {};
        auto baseline = structure_from_json(row.text(3));
        if (!baseline) return std::unexpected(baseline.error());
        auto seen = structure_from_json(row.text(4));
        if (!seen) return std::unexpected(seen.error());
        // Filled by position, so the SELECT list, these column numbers and the field order of
        // FingerprintRow must change together.
        rows[*agent] =
            FingerprintRow{row.opt_text(1), row.opt_text(2), std::move(*baseline), std::move(*seen), row.int64(5)};
        return {};
    });
    if (!read) return std::unexpected(read.error());
    return rows;
}

} // namespace runtally
