#pragma once
// Files of the interface written from the native side (the wire file, the result samples): a test compares the
// checked-in file with what the native side writes now, and writes it instead when asked:
//   RUNTALLY_WRITE_UI_FILES=1 ctest --preset dev -R UiFiles
// then commit the files under ui/src/bridge.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace runtally::testing {

/// The path of a file under ui/src/bridge.
inline std::string ui_bridge_file(const std::string& name) { return RUNTALLY_UI_SOURCE "/src/bridge/" + name; }

/// Expects the file at `path` to hold `text`, or writes it there when RUNTALLY_WRITE_UI_FILES is set.
inline void expect_ui_file(const std::string& path, const std::string& text) {
    if (std::getenv("RUNTALLY_WRITE_UI_FILES") != nullptr) {
        std::ofstream(path, std::ios::binary) << text;
        return;
    }
    std::ifstream in(path, std::ios::binary);
    std::stringstream kept;
    kept << in.rdbuf();
    EXPECT_EQ(kept.str(), text) << path << " is not what the native side writes now: run "
                                << "RUNTALLY_WRITE_UI_FILES=1 ctest --preset dev -R UiFiles and commit it";
}

} // namespace runtally::testing
