#include "store/settings.hpp"

namespace runtally {

Result<bool> read_show_titles(Db& db) {
    auto stmt = db.prepare("SELECT value FROM settings WHERE key = 'show_titles'");
    if (!stmt) return std::unexpected(stmt.error());
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return false;
    const auto value = stmt->text(0);
    return value == "1" || value == "true";
}

} // namespace runtally
