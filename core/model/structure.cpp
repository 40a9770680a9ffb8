#include "model/structure.hpp"

#include "model/text.hpp"

namespace runtally {
namespace {

// Names come from the sources' files: cut, with control characters shown as '?' so none is stored or escaped.
std::string kept_name(std::string_view name) {
    std::string out(cut_chars(name, Structure::kMaxNameChars));
    for (char& c : out) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    }
    return out;
}

} // namespace

void Structure::Fields::add(std::string_view name) {
    // A kind already known to be full only drops what comes: no copy of each of a hostile line's million keys.
    if (names_ == nullptr || (names_->size() >= kMaxFields && owner_->crowded.contains(*kind_))) return;
    const std::string kept = kept_name(name);
    if (names_->contains(kept)) return;
    if (names_->size() >= kMaxFields) {
        if (!owner_->crowded.contains(*kind_)) owner_->crowded.insert(*kind_);
        return;
    }
    names_->insert(kept);
}

Structure::Fields Structure::record(std::string_view kind) {
    std::string kept = kept_name(kind);
    auto it = fields.find(kept);
    if (it == fields.end()) {
        if (kinds.size() >= kMaxKinds) {
            more_kinds = true;
            return Fields(this, nullptr, nullptr);
        }
        kinds.insert(kept);
        it = fields.emplace(std::move(kept), Names{}).first;
    }
    return Fields(this, &it->first, &it->second);
}

Structure& Structure::merge(const Structure& other) {
    for (const auto& kind : other.kinds) {
        auto recorder = record(kind);
        if (const auto names = other.fields.find(kind); names != other.fields.end()) {
            for (const auto& name : names->second) recorder.add(name);
        }
        if (other.crowded.contains(kind) && fields.contains(kind)) crowded.insert(kind);
    }
    more_kinds = more_kinds || other.more_kinds;
    return *this;
}

} // namespace runtally
