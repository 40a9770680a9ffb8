#include "store/state.hpp"

#include "store/open.hpp"

namespace runtally {

AppState::AppState(Result<Db> store, std::size_t readers) {
    if (!store) {
        store_.emplace<std::string>(std::move(store.error().message));
        return;
    }
    Db& writer = store_.emplace<Db>(std::move(*store));
    readers_.reserve(readers);
    for (std::size_t i = 0; i < readers; ++i) {
        auto reader = open_store_reader(writer);
        // Reads then queue for the writer, as they would with no reader at all.
        if (!reader) break;
        readers_.push_back(std::move(*reader));
    }
    for (auto& reader : readers_) free_readers_.push_back(&reader);
}

Db& AppState::take_reader() {
    std::unique_lock lock(readers_mutex_);
    reader_freed_.wait(lock, [this] { return !free_readers_.empty(); });
    Db* reader = free_readers_.back();
    free_readers_.pop_back();
    return *reader;
}

void AppState::give_back(Db& reader) {
    {
        std::lock_guard lock(readers_mutex_);
        free_readers_.push_back(&reader);
    }
    reader_freed_.notify_one();
}

} // namespace runtally
