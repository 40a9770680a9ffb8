#pragma once
// What the data of a source looked like: the record kinds met and the fields of each kind.
//
// A fingerprint is kept for good and grows by union, so what it records is bounded: a hostile line of a million
// keys or a million kinds costs a flag, not megabytes in every later status.

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace runtally {

struct Structure {
    using Names = std::set<std::string, std::less<>>;

    static constexpr std::size_t kMaxKinds = 64;
    static constexpr std::size_t kMaxFields = 40;    // per kind
    static constexpr std::size_t kMaxNameChars = 40; // kinds and fields; longer names are cut

    /// The field names of one kind being recorded; adds nothing once the kind or the kinds are full.
    class Fields {
    public:
        void add(std::string_view name);

    private:
        friend struct Structure;
        Fields(Structure* owner, const std::string* kind, Names* names) : owner_(owner), kind_(kind), names_(names) {}
        Structure* owner_;
        const std::string* kind_;
        Names* names_;
    };

    /// Every record kind met, in byte order.
    Names kinds;
    /// Field names met per kind, in byte order.
    std::map<std::string, Names, std::less<>> fields;
    /// Kinds that had more fields than are kept.
    Names crowded;
    /// More kinds were met than are kept.
    bool more_kinds = false;

    /// Notes one record of `kind`; its fields go through the returned recorder.
    Fields record(std::string_view kind);
    /// Union of kinds and of each kind's fields, within the same bounds.
    Structure& merge(const Structure& other);
    bool operator==(const Structure&) const = default;
};

} // namespace runtally
