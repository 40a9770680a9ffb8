#include "update/manifest.hpp"

#include "update/version.hpp"

#include <gtest/gtest.h>

namespace runtally {
namespace {

struct InfoCase {
    const char* name;
    const char* manifest;
    const char* info;
};

TEST(UpdateManifest, CheckResultFollowsTheManifest) {
    const InfoCase cases[] = {
        {"platform entry wins",
         R"({"version":" v1.2 ","notes":"修复","pub_date":"2026-01-02T03:04:05Z","extra":[1],
             "platforms":{"darwin-x86_64":{"url":"https://e.test/a.dmg","sha256":"AB12","size":9},
                          "darwin-aarch64":{"url":"https://e.test/arm.dmg"}},
             "url":"https://e.test/top.zip","sha256":"top","force":true})",
         R"({"current_version":"0.1.0","latest_version":"1.2","has_update":true,)"
         R"("pub_date":"2026-01-02T03:04:05Z","notes":"修复","download_url":"https://e.test/a.dmg",)"
         R"("sha256":"AB12","force":true,"platform":"darwin-x86_64"})"},
        {"entry without digest takes the top-level one",
         R"({"version":"2.0.0","platforms":{"darwin-x86_64":{"url":"https://e.test/a.dmg"}},"sha256":"top"})",
         R"({"current_version":"0.1.0","latest_version":"2.0.0","has_update":true,)"
         R"("pub_date":null,"notes":"",)"
         R"("download_url":"https://e.test/a.dmg","sha256":"top","force":false,"platform":"darwin-x86_64"})"},
        {"blank entry url does not fall back to the top-level url",
         R"({"version":"2.0.0","platforms":{"darwin-x86_64":{"url":"  ","sha256":"ab"}},
             "url":"https://e.test/top.dmg"})",
         R"({"current_version":"0.1.0","latest_version":"2.0.0","has_update":false,)"
         R"("pub_date":null,"notes":"",)"
         R"("download_url":null,"sha256":"ab","force":false,"platform":"darwin-x86_64"})"},
        {"blank entry digest is null, not the top-level one",
         R"({"version":"2.0.0","platforms":{"darwin-x86_64":{"url":"https://e.test/a.dmg","sha256":" "}},
             "sha256":"top"})",
         R"({"current_version":"0.1.0","latest_version":"2.0.0","has_update":true,)"
         R"("pub_date":null,"notes":"",)"
         R"("download_url":"https://e.test/a.dmg","sha256":null,"force":false,"platform":"darwin-x86_64"})"},
        {"no platforms uses the top-level url, passed on untrimmed",
         R"({"version":"v0.2","url":" https://e.test/top.zip ","sha256":"\t"})",
         R"({"current_version":"0.1.0","latest_version":"0.2","has_update":true,"pub_date":null,"notes":"",)"
         R"("download_url":" https://e.test/top.zip ","sha256":null,)"
         R"("force":false,"platform":"darwin-x86_64"})"},
        {"only another platform uses the top-level url",
         R"({"version":"3","platforms":{"darwin-aarch64":{"url":"https://e.test/arm.dmg","sha256":"arm"}},
             "url":"https://e.test/top.dmg"})",
         R"({"current_version":"0.1.0","latest_version":"3","has_update":true,"pub_date":null,"notes":"",)"
         R"("download_url":"https://e.test/top.dmg","sha256":null,)"
         R"("force":false,"platform":"darwin-x86_64"})"},
        {"unparseable version keeps its trimmed text", R"({"version":" V1.x ","url":"https://e.test/top.dmg"})",
         R"({"current_version":"0.1.0","latest_version":"1.x","has_update":false,"pub_date":null,"notes":"",)"
         R"("download_url":"https://e.test/top.dmg","sha256":null,)"
         R"("force":false,"platform":"darwin-x86_64"})"},
        {"equal version", R"({"version":"0.1.0","url":"https://e.test/top.dmg","force":false})",
         R"({"current_version":"0.1.0","latest_version":"0.1.0","has_update":false,)"
         R"("pub_date":null,"notes":"",)"
         R"("download_url":"https://e.test/top.dmg","sha256":null,)"
         R"("force":false,"platform":"darwin-x86_64"})"},
        {"null optional values count as absent",
         R"({"version":"9","notes":null,)"
         R"("pub_date":null,"platforms":null,"url":null,"sha256":null,"force":null})",
         R"({"current_version":"0.1.0","latest_version":"9","has_update":false,"pub_date":null,"notes":"",)"
         R"("download_url":null,"sha256":null,"force":false,"platform":"darwin-x86_64"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto manifest = parse_manifest(c.manifest);
        ASSERT_TRUE(manifest.has_value()) << manifest.error().message;
        EXPECT_EQ(to_json(build_update_info(*manifest, kCurrentVersion)).dump(), c.info);
    }
}

struct FaultCase {
    const char* manifest;
    const char* message;
};

TEST(UpdateManifest, UnreadableManifestsAreRefusedWithTheirFault) {
    const FaultCase cases[] = {
        {R"({})", "更新清单 JSON 格式解析失败：缺少字段 version"},
        {R"({"notes":"x","url":"https://e.test/a.dmg"})", "更新清单 JSON 格式解析失败：缺少字段 version"},
        {R"({"version":null})", "更新清单 JSON 格式解析失败：字段 version 应为文本"},
        {R"({"version":1.2})", "更新清单 JSON 格式解析失败：字段 version 应为文本"},
        {R"({"version":"1","notes":3})", "更新清单 JSON 格式解析失败：字段 notes 应为文本"},
        {R"({"version":"1","pub_date":20260102})", "更新清单 JSON 格式解析失败：字段 pub_date 应为文本"},
        {R"({"version":"1","url":["https://e.test/a.dmg"]})", "更新清单 JSON 格式解析失败：字段 url 应为文本"},
        {R"({"version":"1","sha256":false})", "更新清单 JSON 格式解析失败：字段 sha256 应为文本"},
        {R"({"version":"1","force":"true"})", "更新清单 JSON 格式解析失败：字段 force 应为布尔值"},
        {R"({"version":"1","force":1})", "更新清单 JSON 格式解析失败：字段 force 应为布尔值"},
        {R"({"version":"1","platforms":[]})", "更新清单 JSON 格式解析失败：字段 platforms 应为 JSON 对象"},
        {R"({"version":"1","platforms":{"darwin-x86_64":"https://e.test/a.dmg"}})",
         "更新清单 JSON 格式解析失败：字段 platforms.darwin-x86_64 应为 JSON 对象"},
        {R"({"version":"1","platforms":{"darwin-x86_64":{"sha256":"ab"}}})",
         "更新清单 JSON 格式解析失败：缺少字段 platforms.darwin-x86_64.url"},
        {R"({"version":"1","platforms":{"darwin-x86_64":{"url":null}}})",
         "更新清单 JSON 格式解析失败：字段 platforms.darwin-x86_64.url 应为文本"},
        {R"({"version":"1","platforms":{"other":{"url":"https://e.test/a.dmg","sha256":7}}})",
         "更新清单 JSON 格式解析失败：字段 platforms.other.sha256 应为文本"},
        {R"({"version":"1","sha256":"aa","sha256":"bb"})", "更新清单 JSON 格式解析失败：键 sha256 重复出现"},
        {R"({"version":"1","platforms":{"darwin-x86_64":{"url":"https://a/x.dmg","url":"https://b/x.dmg"}}})",
         "更新清单 JSON 格式解析失败：键 url 重复出现"},
        {R"([{"version":"1"}])", "更新清单 JSON 格式解析失败：清单应为 JSON 对象"},
        {R"("1.2.3")", "更新清单 JSON 格式解析失败：清单应为 JSON 对象"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.manifest);
        const auto manifest = parse_manifest(c.manifest);
        ASSERT_FALSE(manifest.has_value());
        EXPECT_EQ(manifest.error().message, c.message);
    }
}

TEST(UpdateManifest, MalformedJsonCarriesTheParserDescription) {
    for (const char* body : {"", "{", R"({"version":"1",})", "<html>502</html>", "{\"version\":\"\xff\"}"}) {
        SCOPED_TRACE(body);
        const auto manifest = parse_manifest(body);
        ASSERT_FALSE(manifest.has_value());
        EXPECT_TRUE(manifest.error().message.starts_with("更新清单 JSON 格式解析失败：parse error at line "))
            << manifest.error().message;
    }
}

} // namespace
} // namespace runtally
