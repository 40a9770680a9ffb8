#pragma once
// The overview and single-turn reports as Markdown (for people) and CSV with a byte-order mark (for
// spreadsheets). Rendering is pure; the two export functions read the store and render.
//
// The export functions read only, within the caller's read transaction (one snapshot).

#include "metrics/detail.hpp"
#include "metrics/overview.hpp"
#include "model/values.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace runtally {

enum class ExportFormat : std::uint8_t { markdown, csv };
template <> struct ValueTexts<ExportFormat> {
    static constexpr auto texts =
        texts_by_code<ExportFormat>({{ExportFormat::markdown, "markdown"}, {ExportFormat::csv, "csv"}});
};

/// The overview report as Markdown.
std::string overview_markdown(const OverviewResult& overview);
/// The overview report as CSV, byte-order mark first.
std::string overview_csv(const OverviewResult& overview);
/// The overview report in `format`.
std::string render_overview(const OverviewResult& overview, ExportFormat format);

/// The turn report as Markdown.
std::string turn_markdown(const TurnDetail& detail);
/// The turn report as CSV, byte-order mark first: one row per step, or one summary row without steps.
std::string turn_csv(const TurnDetail& detail);
/// The turn report in `format`.
std::string render_turn(const TurnDetail& detail, ExportFormat format);

/// `export_turn`: the turn with row id `id`, rendered; an unknown id fails.
Result<std::string> export_turn(Db& db, std::int64_t id, ExportFormat format);

} // namespace runtally
