#include "store/state.hpp"

namespace runtally {

AppState::AppState(Result<Db> store) {
    if (store) {
        store_.emplace<Db>(std::move(*store));
    } else {
        store_.emplace<std::string>(std::move(store.error().message));
    }
}

} // namespace runtally
