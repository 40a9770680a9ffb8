// The parts of workbuddy.db we read: deletion marks, titles and groups, always through a private copy.

#include "adapters/private_copy.hpp"
#include "adapters/workbuddy/workbuddy.hpp"
#include "model/text.hpp"

#include <algorithm>
#include <cctype>

namespace runtally {
namespace {

constexpr std::string_view kDatabase = "workbuddy.db";

constexpr std::string_view kDeletedQuery = R"sql(
    SELECT id
    FROM sessions
    WHERE deleted_at IS NOT NULL AND deleted_at > 0)sql";

// NULLIF turns an empty title into NULL so that the next one is tried: custom_title '' with title
// 'Plan' gives 'Plan'. If both are empty the row still comes through with a NULL, which titles()
// drops.
constexpr std::string_view kTitlesQuery = R"sql(
    SELECT id, COALESCE(NULLIF(custom_title, ''), NULLIF(title, ''))
    FROM sessions
    WHERE custom_title IS NOT NULL OR title IS NOT NULL)sql";

// The LEFT JOIN keeps sessions that belong to no space. group_name reads these columns by
// position, so a change of their order must be made there too.
constexpr std::string_view kGroupsQuery = R"sql(
    SELECT s.id, sp.name, s.group_title, s.cwd, COALESCE(s.is_playground, 0)
    FROM sessions s
    LEFT JOIN spaces sp ON sp.id = s.space_id)sql";

// Runs `query` on a private copy of the database and hands each row to `on_row`. A missing, locked or
// unreadable database simply yields no rows.
template <class OnRow>
void for_each_row(const std::filesystem::path& root, std::string_view purpose, std::string_view query, OnRow&& on_row) {
    const auto database = root / kDatabase;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(database, ec)) return;
    auto copy = PrivateCopy::make(database, purpose);
    if (!copy) return;
    auto db = copy->open();
    if (!db) return;
    // A step that fails ends the loop just as the last row does, and the rows handed over before
    // it stay in use.
    auto stmt = db->prepare(query);
    if (!stmt) return;
    while (stmt->step().value_or(false)) on_row(*stmt);
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    // The unsigned char matters: std::tolower is undefined for negative values, which the bytes of
    // non-ASCII text can be.
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// "/work/app//" gives "app", a path without a slash comes back whole, and "/" gives an empty
// string.
std::string last_component(std::string_view path) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Tries the space's name, then the group title, then the last folder of cwd. A name that is blank
// after trimming counts as absent and passes on to the next.
std::optional<std::string> group_name(const Stmt& row) {
    if (auto space = row.opt_text(1)) {
        if (auto name = trim_text(*space); !name.empty()) return std::string(name);
    }
    if (auto title = row.opt_text(2)) {
        if (auto name = trim_text(*title); !name.empty()) return std::string(name);
    }
    // Stands after the two explicit names, so a playground session can still be grouped by them
    // and only its folder is left out.
    if (row.int64(4) != 0) return std::nullopt;
    const auto cwd = row.opt_text(3);
    if (!cwd) return std::nullopt;
    const auto folder = std::string(trim_text(last_component(*cwd)));
    // Folders of scheduled runs are not projects.
    if (folder.empty() || ascii_lower(folder).starts_with("automation-")) return std::nullopt;
    return folder;
}

} // namespace

namespace workbuddy {

// An empty set can also mean that the database could not be read; list_sources then lists every
// transcript it finds.
std::set<std::string, std::less<>> deleted_sessions(const std::filesystem::path& root) {
    std::set<std::string, std::less<>> ids;
    for_each_row(root, "workbuddy-deleted", kDeletedQuery, [&](const Stmt& row) { ids.insert(row.text(0)); });
    return ids;
}

} // namespace workbuddy

SessionTextMap WorkBuddyAdapter::titles(const std::filesystem::path& root) const {
    SessionTextMap titles;
    for_each_row(root, "workbuddy-titles", kTitlesQuery, [&](const Stmt& row) {
        const auto title = row.opt_text(1);
        if (!title) return;
        auto cut = trim_and_cut(*title, workbuddy::kTitleChars);
        if (!cut.empty()) titles.insert_or_assign(row.text(0), std::move(cut));
    });
    return titles;
}

SessionTextMap WorkBuddyAdapter::groups(const std::filesystem::path& root) const {
    SessionTextMap groups;
    for_each_row(root, "workbuddy-groups", kGroupsQuery, [&](const Stmt& row) {
        if (auto name = group_name(row)) {
            groups.insert_or_assign(row.text(0), trim_and_cut(*name, workbuddy::kGroupChars));
        }
    });
    return groups;
}

} // namespace runtally
