#pragma once
// The adapters read files, so each fuzz input is written to one scratch file that is reused for the whole run.

#include "model/records.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace runtally::fuzz {

class InputFile {
public:
    explicit InputFile(std::string_view name) {
        const auto shm = std::filesystem::path("/dev/shm");
        const auto base = std::filesystem::is_directory(shm) ? shm : std::filesystem::temp_directory_path();
        dir_ = base / ("runtally-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        path_ = dir_ / name;
    }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    /// Replaces the file's content with the input and describes it the way a listing would.
    SourceRef write(const std::uint8_t* data, std::size_t size) const {
        std::ofstream(path_, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        return SourceRef{.path = path_, .byte_size = size, .mtime_ms = 1'700'000'000'000};
    }

private:
    std::filesystem::path dir_;
    std::filesystem::path path_;
};

} // namespace runtally::fuzz
