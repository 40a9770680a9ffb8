#include "cli/serve_commands.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace runtally::cli {
namespace {

TEST(ServeCommandsTest, TheWindowsDevelopmentModeMeetsTheDevelopmentServer) {
    // The window loads the server's page, and the server's proxy must reach the window's bridge.
    const auto config = std::filesystem::path(RUNTALLY_FIXTURES).parent_path().parent_path() / "ui/vite.config.ts";
    std::ifstream in(config);
    ASSERT_TRUE(in) << config;
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("port: " + std::to_string(kDevServerPort) + ","), std::string::npos);
    EXPECT_NE(text.str().find("\"http://127.0.0.1:" + std::to_string(kDevBridgePort) + "\""), std::string::npos);
}

} // namespace
} // namespace runtally::cli
