#pragma once
// Structure fingerprints: the JSON form of a Structure, what a newer structure adds to an acknowledged one,
// and the short Chinese lines that describe the additions.

#include "model/error.hpp"
#include "model/json.hpp"
#include "model/structure.hpp"

#include <optional>
#include <string>
#include <vector>

namespace runtally {

/// {"kinds": [...], "fields": {kind: [...]}} with everything in ascending byte order.
Json to_json(const Structure& structure);
/// Reads the JSON form; fails with "结构指纹读不出来: " and the reader's message.
Result<Structure> structure_from_json(std::string_view text);

/// short_hash of the JSON form: equal for equal content, whatever the order things were met in.
std::string structure_digest(const Structure& structure);

/// Kinds of `seen` that `baseline` lacks, and for every kind the fields `baseline` lacks.
Structure structure_additions(const Structure& seen, const Structure& baseline);

/// New event types, then new tables, then per kind present in both the fields it gained.
std::vector<std::string> addition_lines(const Structure& additions, const Structure& baseline);

/// One stored fingerprints row.
struct FingerprintRow {
    std::optional<std::string> app_version;
    std::optional<std::string> baseline_version;
    Structure baseline;
    Structure seen;
    std::int64_t updated_at_ms = 0;
};

/// The fingerprint object of the scan report and the status command, keys in their fixed order.
Json fingerprint_report(const FingerprintRow& row);

} // namespace runtally
