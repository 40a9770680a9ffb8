#pragma once
// Where events go: the bridge fans them out to every page, the CLI prints them, tests record them.
//
// emit may be called from any thread.

#include "model/json.hpp"

#include <string_view>

namespace runtally {

inline constexpr std::string_view kScanProgressEvent = "scan-progress";
inline constexpr std::string_view kDataUpdatedEvent = "data-updated";

class EventSink {
public:
    virtual ~EventSink() = default;
    /// Delivers one event; never fails the caller.
    virtual void emit(std::string_view name, const Json& payload) = 0;
};

} // namespace runtally
