#include "cli/serve_commands.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace runtally::cli {
namespace {

TEST(ServeCommandsTest, TheWindowsDevelopmentModeMeetsTheDevelopmentServer) {
    // The window loads the server's page, and the server's proxy must reach the window's bridge.
    const auto root = std::filesystem::path(RUNTALLY_FIXTURES).parent_path().parent_path();
    const auto config = root / "ui/vite.config.ts";
    std::ifstream in(config);
    ASSERT_TRUE(in) << config;
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("port: " + std::to_string(kDevServerPort) + ","), std::string::npos);
    const std::string proxy_target = "\"http://127.0.0.1:" + std::to_string(kDevBridgePort) + "\"";
    EXPECT_NE(text.str().find(proxy_target), std::string::npos);
}

} // namespace
} // namespace runtally::cli
