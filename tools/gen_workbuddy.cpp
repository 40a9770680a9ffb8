// Writes a synthetic, deterministic WorkBuddy data root (transcripts, subagent transcripts and workbuddy.db) so the
// adapter and the scan can be benchmarked and demonstrated without anyone's real data.
//
// Every random choice comes from splitmix64 streams and integer arithmetic, never from <random> distributions or
// libm, so one seed gives byte-identical files on every platform and library version. Each session draws from its
// own stream, so changing one session's shape never shifts the others.

#include "gen_random.hpp"
#include "gen_text.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using i64 = std::int64_t;
using u64 = std::uint64_t;
using namespace gen;

// 2026-09-01T00:00:00Z: a fixed origin keeps timestamps identical between runs, and the 60 days from it are past
// (times more than a day ahead of a scan are not believed).
constexpr i64 kBaseMs = 1'788'220'800'000;
// Times are epoch milliseconds held in 64 bits: the 60-day spread in main is 5'184'000'000, which
// would not fit in 32.
constexpr i64 kSec = 1000;
constexpr i64 kMin = 60 * kSec;
constexpr i64 kHour = 60 * kMin;
constexpr i64 kDay = 24 * kHour;

// WorkBuddy keys its session-meta entries by vendor namespace; the title entry is the one the adapter reads.
constexpr std::string_view kMetaTitleKey = "workbuddy.example/sessionTitle";

// ---------------------------------------------------------------------------------------------------------------
// Randomness

// ---------------------------------------------------------------------------------------------------------------
// JSON output

using Buf = std::string;

// Lookup table built at compile time, so esc tests one byte with one load. It marks 34 of the 256
// values: the 32 control bytes, the quote and the backslash. Bytes from 0x80 up stay false, so
// multi-byte UTF-8 passes through unchanged.
struct EscapeTable {
    bool need[256]{};
    constexpr EscapeTable() {
        for (int c = 0; c < 0x20; ++c) need[c] = true;
        need[static_cast<unsigned char>('"')] = true;
        need[static_cast<unsigned char>('\\')] = true;
    }
};
constexpr EscapeTable kEscape;

// Text is valid UTF-8 by construction, so only quotes, backslashes and control bytes need escaping.
void esc(Buf& o, std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    const char* p = s.data();
    const char* const end = p + s.size();
    // Start of the stretch of plain bytes not yet copied. Copying whole stretches instead of
    // single characters keeps long tool outputs cheap.
    const char* run = p;
    for (; p != end; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (!kEscape.need[c]) continue;
        // Flush the plain stretch before the escape, or the output would come out in the wrong
        // order.
        o.append(run, p);
        switch (c) {
        case '"':
            o += "\\\"";
            break;
        case '\\':
            o += "\\\\";
            break;
        case '\n':
            o += "\\n";
            break;
        case '\r':
            o += "\\r";
            break;
        case '\t':
            o += "\\t";
            break;
        case '\b':
            o += "\\b";
            break;
        case '\f':
            o += "\\f";
            break;
        default: {
            const char u[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
            o.append(u, 6);
        }
        }
        // The next stretch starts after the byte just escaped.
        run = p + 1;
    }
    // Copies the tail, which is the whole text when nothing needed escaping.
    o.append(run, end);
}

// Appends s as a complete JSON string. s must not point into o, because growing o may move its
// storage while s is still being read; callers build the text in a separate string first.
void str(Buf& o, std::string_view s) {
    o += '"';
    esc(o, s);
    o += '"';
}

// Credits are kept in ten-thousandths so they print without floating point.
void credit(Buf& o, i64 e4) {
    // Expects e4 >= 0, since a negative remainder would not give digits. 12345 prints as 1.2345
    // and 7 as 0.0007.
    num(o, e4 / 10000);
    o += '.';
    char d[4];
    i64 f = e4 % 10000;
    // Filled from the right so that leading zeros of the fraction are kept: 7 gives 0, 0, 0, 7.
    for (int i = 3; i >= 0; --i, f /= 10) d[i] = static_cast<char>('0' + f % 10);
    o.append(d, 4);
}

// Starts with a comma, so it fits only after another member of the same object; the first member
// of an object is written by hand. The name is copied without escaping and must not need any.
void key(Buf& o, std::string_view k) {
    o += ",\"";
    o += k;
    o += "\":";
}

// Takes one draw per character, so changing n shifts everything drawn later from the same stream.
void b62_id(Rng& r, Buf& o, int n) {
    static constexpr char al[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    for (int i = 0; i < n; ++i) o += al[r.below(62)];
}

// ---------------------------------------------------------------------------------------------------------------
// Vocabulary

using SV = std::string_view;

// The order and length of these vocabulary tables are part of the output: an entry is chosen by
// index from a random draw, so adding, removing or moving one changes the files that an existing
// seed produces.
constexpr SV kWords[] = {
    "the",    "a",         "to",      "of",       "and",     "in",        "is",      "for",     "that",
    "this",   "with",      "on",      "it",       "we",      "be",        "as",      "by",      "should",
    "now",    "then",      "file",    "function", "module",  "test",      "tests",   "build",   "error",
    "value",  "config",    "parser",  "handler",  "request", "response",  "cache",   "index",   "query",
    "schema", "migration", "session", "user",     "token",   "timeout",   "retry",   "path",    "directory",
    "output", "input",     "field",   "record",   "line",    "change",    "update",  "fix",     "refactor",
    "check",  "verify",    "run",     "add",      "remove",  "rename",    "move",    "keep",    "return",
    "call",   "calls",     "state",   "flag",     "option",  "default",   "case",    "edge",    "branch",
    "commit", "diff",      "patch",   "review",   "logic",   "loop",      "list",    "map",     "set",
    "key",    "type",      "struct",  "class",    "method",  "interface", "layer",   "service", "client",
    "server", "endpoint",  "route",   "worker",   "queue",   "event",     "stream",  "buffer",  "size",
    "limit",  "offset",    "count",   "total",    "number",  "string",    "array",   "object",  "null",
    "empty",  "missing",   "invalid", "failing",  "passing", "slow",      "fast",    "memory",  "thread",
    "lock",   "race",      "order",   "sort",     "filter",  "group",     "merge",   "split",   "join",
    "read",   "write",     "open",    "close",    "parse",   "format",    "encode",  "decode",  "load",
    "save",   "store",     "fetch",   "send",     "receive", "handle",    "because", "which",   "when",
    "after",  "before",    "instead", "also",     "only",    "still",     "already", "again",   "first",
    "next",   "last",      "each",    "every",    "both",    "either",    "other",   "same",    "different",
    "new",    "old",       "current", "previous", "correct", "wrong",     "simple",  "clear",   "safe",
    "stable", "small",     "large",   "here",     "there",   "where",     "looks",   "seems",   "means",
    "needs",  "uses",      "returns", "expects",  "covers",  "I'll",      "let's",   "doesn't", "isn't",
    "won't",  "can't",     "it's",    "that's",   "there's",
};

constexpr SV kIdents[] = {
    "parse_line",     "load_config",     "SessionStore",      "TurnBuilder",
    "useEffect",      "fetchUser",       "handleSubmit",      "retryPolicy",
    "max_retries",    "ConfigLoader",    "std::string_view",  "Result<T>",
    "open_database",  "write_batch",     "on_message",        "TokenBucket",
    "rate_limit",     "src/index.ts",    "core/store/db.cpp", "package.json",
    "CMakeLists.txt", "README.md",       "tsconfig.json",     "pyproject.toml",
    "Cargo.toml",     "__init__.py",     "main.go",           "http.Client",
    "asyncio.gather", "Promise.all",     "JSON.parse",        "vector<Row>",
    "UserService",    "OrderRepository", "apply_migration",   "timeout_ms",
    "is_deleted",     "created_at",      "--release",         "npm test",
    "pytest -x",      "git rebase",      "cargo build",       "ctest --output-on-failure",
};

// Fragments carry no closing punctuation, because sentence_zh joins them with a comma and adds the
// full stop itself.
constexpr SV kZhFragments[] = {
    "我先看一下这个文件的结构",
    "这里的问题在于配置没有正确加载",
    "需要把这个函数拆成两部分",
    "测试现在全部通过了",
    "我已经修改了相关的代码",
    "接下来运行一下构建确认没有回归",
    "这个改动不会影响现有的接口",
    "根据错误信息来看",
    "缓存的失效逻辑有一个边界情况",
    "数据库迁移需要按顺序执行",
    "我们可以用一个更简单的办法",
    "先确认一下当前的分支状态",
    "日志里没有看到异常",
    "这部分代码已经很久没有人维护了",
    "为了保持兼容性",
    "超时时间设置得太短",
    "请求在重试之后成功了",
    "这里应该返回空列表而不是报错",
    "我会顺便补充几个测试用例",
    "性能上没有明显的差别",
    "用户界面需要同步更新",
    "把硬编码的路径改成配置项",
    "检查了所有调用的地方",
    "这个依赖的版本太旧了",
    "文档也需要相应地更新",
    "类型定义和实际数据不一致",
    "并发写入时可能出现竞争",
    "输入校验放在最外层比较合适",
    "错误处理需要更细致一些",
    "这样可以避免重复计算",
    "我建议先提交这一部分",
    "剩下的工作可以在下一步完成",
    "总结一下这次的修改",
    "主要涉及三个文件",
    "其中一个是配置文件",
    "另外还调整了日志格式",
    "你说得对",
    "好的",
    "明白了",
    "没问题",
    "稍等一下",
    "我来处理",
};

constexpr SV kEnTitles[] = {
    "Fix flaky integration test",
    "Refactor config loading",
    "Add retry to upload client",
    "Investigate slow startup",
    "Migrate store schema to v3",
    "Write release notes",
    "Clean up unused dependencies",
    "Port parser to string_view",
    "Add dark mode toggle",
    "Debug websocket reconnects",
    "Review PR #482",
    "Speed up CI pipeline",
    "Implement CSV export",
    "Quarterly report draft",
    "Summarise meeting notes",
    "Set up pre-commit hooks",
};

constexpr SV kZhTitles[] = {
    "修复登录页面的样式问题", "重构配置加载逻辑",   "优化数据库查询性能", "添加单元测试",       "排查内存泄漏",
    "编写接口文档",           "升级依赖版本",       "实现导出功能",       "分析用户反馈数据",   "整理周报",
    "调试定时任务",           "迁移到新的构建系统", "设计缓存方案",       "修复并发写入的问题", "代码审查意见处理",
    "制作季度汇报幻灯片",     "翻译产品说明",       "清理过期的日志文件", "搭建本地开发环境",   "对比两个方案的优缺点",
};

// Each entry is one line without its line break, which the callers add. Many hold quotes,
// backslashes or tabs, so they exercise esc, and twice over when they sit inside tool arguments
// written as a string.
constexpr SV kCodeLines[] = {
    "#include <string>",
    "#include \"store/db.hpp\"",
    "namespace runtally {",
    "}  // namespace runtally",
    "std::string name = \"default\";",
    "if (rc != SQLITE_OK) return std::unexpected(Error{rc});",
    "for (const auto& row : rows) {",
    "    total += row.duration_ms;",
    "return {};",
    "}",
    "auto it = map.find(key);",
    "if (it == map.end()) continue;",
    "std::printf(\"%s\\n\", path.c_str());",
    "const char* sep = \"\\\\\";",
    "static constexpr int kLimit = 4096;",
    "// keep the order stable",
    "export async function fetchUser(id: string): Promise<User> {",
    "  const res = await fetch(`/api/users/${id}`);",
    "  if (!res.ok) throw new Error(`HTTP ${res.status}`);",
    "  return (await res.json()) as User;",
    "import { useState, useEffect } from 'react';",
    "const [items, setItems] = useState<Item[]>([]);",
    "console.log(\"loaded\", items.length);",
    "def load_config(path: str) -> dict:",
    "    with open(path, encoding=\"utf-8\") as f:",
    "        return json.load(f)",
    "    raise ValueError(f\"bad value: {value!r}\")",
    "class Session:",
    "    def __init__(self, sid: str) -> None:",
    "        self.sid = sid",
    "if __name__ == \"__main__\":",
    "func (s *Server) Handle(w http.ResponseWriter, r *http.Request) {",
    "\tif err != nil {",
    "\t\treturn fmt.Errorf(\"open %q: %w\", name, err)",
    "\t}",
    "SELECT id, title FROM sessions WHERE deleted_at IS NULL;",
    "CREATE INDEX idx_turns_session ON turns(session_id);",
    "pattern = re.compile(r\"^(\\d+)\\s+(.*)$\")",
    "    \"name\": \"runtally\",",
    "    \"version\": \"0.1.0\",",
    "<div className=\"panel\">{children}</div>",
    "let total: u64 = rows.iter().map(|r| r.ms).sum();",
    "    assert_eq!(parse(\"42\"), Some(42));",
    "  // 用户可见的提示文字",
    "  label: '保存',",
    "message = \"无法打开文件：\" + path",
};

// One entry contains a line break, so a single pick may give two lines of log.
constexpr SV kLogLines[] = {
    "[12/340] Building CXX object core/CMakeFiles/runtally_core.dir/store/writer.cpp.o",
    "[13/340] Linking CXX static library core/libruntally_core.a",
    "ninja: build stopped: subcommand failed.",
    "FAILED: core/CMakeFiles/runtally_core.dir/adapters/registry.cpp.o",
    "error: no matching function for call to 'parse(std::string_view&)'",
    "warning: unused variable 'rc' [-Wunused-variable]",
    "[ RUN      ] WriterTest.ReplacesSource",
    "[       OK ] WriterTest.ReplacesSource (12 ms)",
    "[  FAILED  ] LenientTest.NumberFromText (3 ms)",
    "100% tests passed, 0 tests failed out of 57",
    "PASS src/components/Button.test.tsx (2.315 s)",
    "FAIL src/api/client.test.ts",
    "  ● client › retries on 503",
    "    Expected: 3\n    Received: 1",
    "added 1432 packages in 18s",
    "npm WARN deprecated inflight@1.0.6: This module is not supported",
    "collected 214 items",
    "tests/test_parser.py::test_empty_line PASSED",
    "tests/test_parser.py::test_bom FAILED",
    "E       AssertionError: assert 0 == 1",
    "On branch feature/export",
    "Changes not staged for commit:",
    "\tmodified:   src/export/csv.ts",
    "commit 3f9c2a1d7e Fix rounding in totals",
    "Author: Lin Wei <lin.wei@example.com>",
    "Traceback (most recent call last):",
    "  File \"/app/main.py\", line 42, in <module>",
    "KeyError: 'user_id'",
    "2026-11-03 10:15:22,481 INFO  scheduler: job nightly-report finished in 8.2s",
    "2026-11-03 10:15:23,002 ERROR db: connection reset by peer",
    "Compiling runtally v0.1.0 (/Users/lin.wei/code/runtally)",
    "    Finished release [optimized] target(s) in 41.27s",
    "go: downloading golang.org/x/sync v0.7.0",
    "编译成功，耗时 12.4 秒",
    "警告：配置项 timeout 已废弃",
};

// These open a colour or style; log_text closes it with the reset sequence at the end of the same
// line.
constexpr SV kAnsi[] = {"\x1b[32m", "\x1b[31m", "\x1b[33m", "\x1b[1m", "\x1b[2m"};

constexpr SV kModels[] = {
    "claude-sonnet-4.5", "glm-4.6", "deepseek-v3.2", "kimi-k2-thinking", "gpt-5.1", "hunyuan-t1", "claude-opus-4.1",
};

constexpr SV kSkills[] = {
    "pdf",
    "xlsx",
    "docx",
    "pptx",
    "frontend-design",
    "mcp-builder",
    "webapp-testing",
    "canvas-design",
    "skill-creator",
    "brand-guidelines",
    "internal-comms",
    "data-analysis",
};

constexpr SV kMcpTools[] = {
    "mcp__github__create_pull_request",
    "mcp__github__get_issue",
    "mcp__playwright__browser_navigate",
    "mcp__playwright__browser_snapshot",
    "mcp__filesystem__read_file",
    "mcp__tapd__get_story",
    "mcp__figma__get_code",
    "mcp__context7__get-library-docs",
    "mcp__tencent-docs__create_doc",
};

// The position matters: write_db stores entry i under the id space-(i+1), and DbRow::space holds
// i. One name has blanks around it, and they reach the database as they stand.
constexpr SV kSpaces[] = {"客户端重构", "Data Platform", "个人项目", "Infra", "  Research  ", "文档与翻译", "增长实验"};

constexpr SV kGroupTitles[] = {"Weekly", "周会准备", "Side projects", "面试题整理", "Ops"};

constexpr SV kProjectNames[] = {
    "runtally",       "web-console",      "billing-service", "data-pipeline", "mobile-app",  "docs-site",   "infra",
    "ml-experiments", "report-generator", "crawler",         "design-system", "admin-panel", "api-gateway", "小程序",
    "年终总结",       "thesis",           "dotfiles",        "payments",      "search",      "etl-jobs",
};

// Entries must be distinct and number at least four: file_snapshot takes up to four neighbours as
// keys of one JSON object.
constexpr SV kFileStems[] = {
    "src/index.ts",
    "src/api/client.ts",
    "src/components/Table.tsx",
    "src/store/session.ts",
    "core/store/db.cpp",
    "core/store/writer.cpp",
    "core/model/text.cpp",
    "app/main.cpp",
    "tests/test_parser.py",
    "app/models.py",
    "cmd/server/main.go",
    "internal/cache/lru.go",
    "README.md",
    "docs/design.md",
    "package.json",
    "CMakeLists.txt",
    "scripts/release.sh",
    "migrations/0003_add_index.sql",
    "config/settings.yaml",
};

// Drawn for about 4% of the end markers that close an answered main turn. A turn stopped inside a
// tool call writes its own "cancelled" marker in step instead.
constexpr SV kStopReasons[] = {"cancelled", "max_tokens", "max_turn_requests", "refusal"};

// ---------------------------------------------------------------------------------------------------------------
// Text generators (raw text; escaping happens when it is written)

// At most n bytes of s, never ending inside a UTF-8 sequence.
SV utf8_prefix(SV s, std::size_t n) {
    // Also guarantees that s[n] below is in range. For example, cutting two three-byte characters
    // at n = 4 finds a continuation byte at index 4, steps back to 3 and returns the first
    // character whole.
    if (n >= s.size()) return s;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return s.substr(0, n);
}

// Array counterpart of Rng::pick. The length comes from the table's type, and the returned view
// stays valid because the tables have static storage. It costs one draw.
template <class T, std::size_t N> SV pick(Rng& r, const T (&v)[N]) { return v[r.below(N)]; }

// Appends 5 to 18 words. The ending includes a trailing blank, so sentences can follow one another
// directly.
void sentence_en(Rng& r, std::string& t) {
    const int n = static_cast<int>(r.range(5, 18));
    for (int i = 0; i < n; ++i) {
        if (i) t += ' ';
        if (r.pct(8)) {
            t += '`';
            t += pick(r, kIdents);
            t += '`';
            continue;
        }
        const SV w = pick(r, kWords);
        // Only an ASCII lower-case letter is raised, by the fixed distance of 32 between the
        // cases. A sentence that opens with an identifier skips this and keeps its spelling.
        if (i == 0 && w[0] >= 'a' && w[0] <= 'z') {
            t += static_cast<char>(w[0] - 32);
            t.append(w.substr(1));
        } else {
            t += w;
        }
    }
    t += r.pct(85) ? ". " : (r.pct(50) ? "? " : ": ");
}

// Joins one to four fragments with full-width commas. It adds no trailing blank, unlike
// sentence_en.
void sentence_zh(Rng& r, std::string& t) {
    const int n = static_cast<int>(r.range(1, 4));
    for (int i = 0; i < n; ++i) {
        if (i) t += "，";
        t += pick(r, kZhFragments);
        if (r.pct(15)) {
            t += " `";
            t += pick(r, kIdents);
            t += "` ";
        }
    }
    t += "。";
}

void code_block(Rng& r, std::string& t, std::size_t target) {
    // target counts the bytes to add, not the final size. The test runs before each line, so the
    // result can pass the target by part of one line, and a target of 0 adds nothing.
    const std::size_t end = t.size() + target;
    int depth = 0;
    while (t.size() < end) {
        // The indent wanders by at most one level per line and is held within 0 to 4, so it looks
        // like nested code without following the meaning of the lines.
        depth = std::clamp(depth + static_cast<int>(r.range(-1, 1)), 0, 4);
        t.append(static_cast<std::size_t>(depth) * 4, ' ');
        t += pick(r, kCodeLines);
        t += '\n';
    }
}

// Markdown prose the way assistants write it: paragraphs, bullets, headings, fenced code.
void prose(Rng& r, std::string& t, std::size_t target, bool zh) {
    // As in the other generators, target is a minimum: the block that crosses it is still
    // finished, so lists and fences are not cut in half.
    const std::size_t end = t.size() + target;
    // The language is chosen per sentence, so a Chinese text has about 15% English sentences. For
    // an English text the short circuit means that no draw is spent on the choice.
    auto sentence = [&] { zh&& r.pct(85) ? sentence_zh(r, t) : sentence_en(r, t); };
    while (t.size() < end) {
        // A long text gets about 6% headings, 12% lists, 8% code blocks and 74% paragraphs. The
        // size conditions keep headings out of targets up to 600 bytes and code out of those up to
        // 800; a draw below 6 then becomes a list, and one from 18 to 25 a paragraph.
        const u64 k = r.below(100);
        if (k < 6 && target > 600) {
            t += "## ";
            t += zh ? pick(r, kZhTitles) : pick(r, kEnTitles);
            t += "\n\n";
        } else if (k < 18) {
            // The count is drawn once, in the loop's initialiser. Counting down avoids a second
            // variable.
            for (int i = static_cast<int>(r.range(2, 5)); i > 0; --i) {
                t += r.pct(70) ? "- " : "1. ";
                sentence();
                t += '\n';
            }
            t += '\n';
        } else if (k < 26 && target > 800) {
            t += "```";
            t += r.pct(50) ? "cpp" : "ts";
            t += '\n';
            code_block(r, t, static_cast<std::size_t>(r.range(100, 900)));
            // code_block ends with a line break, so the closing fence begins a line of its own, as
            // Markdown requires.
            t += "```\n\n";
        } else {
            for (int i = static_cast<int>(r.range(1, 5)); i > 0; --i) sentence();
            t += "\n\n";
        }
    }
}

// File contents as the Read tool shows them: right-aligned line numbers and a tab.
void numbered(Rng& r, std::string& t, std::size_t target, i64 first) {
    // first is the number printed on the first line, so the Read tool can show a file from its
    // requested offset.
    const std::size_t end = t.size() + target;
    int depth = 0;
    for (i64 n = first; t.size() < end; ++n) {
        char b[24];
        auto res = std::to_chars(b, b + sizeof b, n);
        const auto len = static_cast<std::size_t>(res.ptr - b);
        // Right-aligns in six columns: 42 gets four blanks in front. Wider numbers are written in
        // full and push the tab to the right.
        if (len < 6) t.append(6 - len, ' ');
        t.append(b, res.ptr);
        t += '\t';
        depth = std::clamp(depth + static_cast<int>(r.range(-1, 1)), 0, 4);
        t.append(static_cast<std::size_t>(depth) * 2, ' ');
        t += pick(r, kCodeLines);
        t += '\n';
    }
}

void log_text(Rng& r, std::string& t, std::size_t target) {
    const std::size_t end = t.size() + target;
    // Decided once for the whole text, so a log is either plain throughout or has about 30% of its
    // entries coloured.
    const bool colour = r.pct(20);
    while (t.size() < end) {
        if (colour && r.pct(30)) {
            t += pick(r, kAnsi);
            t += pick(r, kLogLines);
            t += "\x1b[0m\n";
        } else {
            t += pick(r, kLogLines);
            t += '\n';
        }
    }
}

// Each line has the form path:line:code. Paths and line numbers are independent draws, so hits are
// neither grouped by file nor in ascending order.
void grep_text(Rng& r, std::string& t, std::size_t target) {
    const std::size_t end = t.size() + target;
    while (t.size() < end) {
        t += pick(r, kFileStems);
        t += ':';
        char b[24];
        auto res = std::to_chars(b, b + sizeof b, r.range(1, 2400));
        t.append(b, res.ptr);
        t += ':';
        t += pick(r, kCodeLines);
        t += '\n';
    }
}

// Numbered search results with a title, a reserved example domain and one sentence as the summary.
// zh picks the language of both title and summary.
void web_text(Rng& r, std::string& t, std::size_t target, bool zh) {
    const std::size_t end = t.size() + target;
    for (int i = 1; t.size() < end; ++i) {
        char b[24];
        auto res = std::to_chars(b, b + sizeof b, i);
        t.append(b, res.ptr);
        t += ". ";
        t += zh ? pick(r, kZhTitles) : pick(r, kEnTitles);
        t += "\n   https://";
        t += r.pct(50) ? "docs.example.com/" : "blog.example.org/posts/";
        hex_id(r, t, 10);
        t += "\n   ";
        zh ? sentence_zh(r, t) : sentence_en(r, t);
        t += "\n\n";
    }
}

// A JSON document as text, for MCP results that return structured data.
void json_text(Rng& r, std::string& t, std::size_t target, bool zh) {
    // The size test sits between items and the closing brackets come after the loop, so the text
    // is complete JSON for any target. A target smaller than the opening text gives an empty list.
    const std::size_t end = t.size() + target;
    t += "{\"items\":[";
    for (int i = 0; t.size() < end; ++i) {
        if (i) t += ',';
        t += "{\"id\":\"";
        hex_id(r, t, 12);
        t += "\",\"title\":";
        // The sentence is built apart because str needs a source outside t. It is escaped here for
        // the inner document and once more when function_result writes that document as a string.
        std::string s;
        zh ? sentence_zh(r, s) : sentence_en(r, s);
        str(t, s);
        t += ",\"state\":\"";
        t += r.pct(70) ? "open" : "closed";
        t += "\"}";
    }
    t += "],\"has_more\":false}";
}

// ---------------------------------------------------------------------------------------------------------------
// Session plan

struct Plan {
    // Serves as the transcript's file name, the name of its subagent folder and the primary key in
    // the sessions table.
    std::string id;
    // Derived from cwd by project_dir_of, so it has to be recomputed whenever cwd changes.
    std::string project_dir;
    std::string cwd;
    i64 start_ms = 0;
    // Number of transcript lines to write for this session, counting those of its subagents.
    i64 lines = 0;
    bool zh = false;
    bool playground = false;
    // Permits Task calls. Whether one occurs still depends on the draws and on the remaining line
    // budget.
    bool subagents = false;
    bool long_title = false;
};

// Flattens a path into one folder name: /srv/my.app becomes -srv-my-app. Other bytes, including
// non-ASCII ones, stay. Different paths may map to the same folder; their files remain apart
// because they are named by session id.
std::string project_dir_of(std::string_view cwd) {
    std::string d(cwd);
    for (char& c : d)
        if (c == '/' || c == '.' || c == ' ') c = '-';
    return d;
}

// ---------------------------------------------------------------------------------------------------------------
// Transcript writer

struct Usage {
    i64 input = 0, output = 0, cached = 0, reasoning = 0, credit_e4 = 0;
};

// One planned tool call. make_tool fills it completely before anything is written, since the
// response's token count needs the arguments of all its calls.
struct Tool {
    std::string name;
    std::string args; // JSON object text
    // True embeds args as a JSON object; false writes the same text as an escaped JSON string.
    bool args_as_object = false;
    std::string output;
    // Milliseconds between call and result. For a subagent step sets it, once the child's
    // transcript is finished and its length is known.
    i64 duration = 0;
    // The time was spent waiting for a person. make_tool exempts such calls from its random
    // failures.
    bool user_wait = false;
    int outcome = 0; // 0 ok, 1 status failed, 2 completed with is_error
    bool subagent = false;
    std::string prompt; // what a subagent is asked to do
};

// Builds one JSONL transcript in memory under a fixed line budget and with a simulated clock. Each
// line is opened by begin, which spends budget, and closed by end, which stamps it and moves the
// clock. The caller runs turn while left() is at least 2 and then filler if one line remains, so
// the budget is met exactly. The generator and the plan are held by reference and must outlive the
// object.
class Transcript {
public:
    Transcript(Rng& rng, const Plan& plan, std::string_view model, i64 start, i64 lines, bool is_subagent)
        : r_(rng), plan_(plan), model_(model), t_(start), left_(lines), subagent_(is_subagent) {
        // A rough estimate of 1400 bytes per line that saves reallocations; the buffer still grows
        // if the text is longer.
        out.reserve(static_cast<std::size_t>(lines) * 1400);
        // The sizes of the fixed context parts are drawn once, in tokens, and stay the same for
        // the whole transcript. Only conv_ changes afterwards.
        sys_ = r_.range(6'000, 14'000);
        tools_ = r_.range(4'000, 11'000);
        mcp_ = r_.pct(60) ? r_.range(500, 9'000) : 0;
        skills_ = r_.pct(50) ? r_.range(200, 3'000) : 0;
        conv_ = 0;
        // Only the first one to three lines of a transcript carry the working directory.
        cwd_lines_ = static_cast<int>(r_.range(1, 3));
    }

    Buf out;
    i64 last_ms() const { return t_; }
    // Lets idle time pass between turns without writing a line.
    void turn_gap(i64 ms) { t_ += ms; }
    i64 left() const { return left_; }

    // Subagents spawned from this transcript: (file name, contents, last timestamp).
    struct Child {
        // Without an extension; main appends it when writing the file.
        std::string name;
        Buf data;
        i64 last_ms;
    };
    // Filled by step. It stays empty in a subagent's own transcript, because make_tool offers Task
    // to main transcripts only.
    std::vector<Child> children;

    void session_meta(std::string_view title) {
        begin("session-meta");
        key(out, "meta");
        out += "{\"";
        out += kMetaTitleKey;
        out += "\":";
        str(out, title);
        out += ",\"workbuddy.example/entry\":\"desktop\"}";
        end(t_);
    }

    void ai_title(std::string_view title) {
        begin("ai-title");
        key(out, "aiTitle");
        str(out, title);
        end(t_ + r_.range(200, 3'000));
    }

    // Costs exactly one line and needs no surrounding turn, which makes it the way to use up a
    // last single line of budget. The amounts run from 0.0001 to 0.5 credits, the remainder from
    // 100 to 9000.
    void filler() {
        begin("credit-usage");
        key(out, "credit");
        credit(out, r_.range(1, 5'000));
        key(out, "remaining");
        credit(out, r_.range(1'000'000, 90'000'000));
        end(t_ + r_.range(10, 500));
    }

    // One prompt and everything the agent does for it. Needs at least two lines of budget.
    void turn(bool first, std::string_view first_prompt = {}, std::string_view title = {}) {
        // Roughly one turn in 200. The test for four lines leaves at least three for the prompt,
        // the answer and the end marker.
        if (left_ >= 4 && r_.permille(5)) {
            begin("resend-fork-notice");
            out += ",\"forkedFrom\":\"";
            b62_id(r_, out, 16);
            out += '"';
            end(t_);
        }
        user_prompt(first_prompt);
        if (left_ >= 4 && r_.pct(12)) file_snapshot();

        // About 4% of turns are long runs of 40 to 150 model responses. The others lean strongly
        // towards a few, with 40 as the upper limit.
        i64 steps = r_.pct(4) ? r_.range(40, 150) : r_.skew(1, 40, 2);
        if (subagent_) steps = 1'000'000; // a subagent runs until its budget is spent
        // Subagents are not cancelled, because their parent waits for a complete result.
        const bool cancel = !subagent_ && r_.pct(3);
        bool cancelled = false;
        for (i64 s = 0; s < steps; ++s) {
            const i64 avail = left_ - 2; // keep the closing message and the end marker
            if (avail < 2) break;
            // Low budget also counts as the last step, so that a turn chosen for cancelling is cut
            // off while a call still fits. With nine lines left, avail is 7 and the cancellation
            // happens now. In other turns the flag has no effect.
            const bool last = s + 1 == steps || avail < 8;
            if (!step(avail, cancel && last)) break;
            // The generated title follows the first response of the session, as the conversation
            // must exist first. One line is spent and at least three remain for closing the turn.
            if (first && s == 0 && !title.empty() && left_ >= 4) ai_title(title);
            if (cancel && last) {
                cancelled = true;
                break;
            }
        }
        // step has already written the end marker and the late tool result, so this turn gets
        // neither a closing answer nor a second marker.
        if (cancelled) {
            extras();
            return;
        }
        // The closing answer.
        if (left_ < 1) return;
        t_ += model_latency();
        Usage u = usage_for(static_cast<i64>(r_.skew(200, 6'000, 2)), false);
        // Three lines cover the reasoning, the answer and the end marker. When the reasoning line
        // carries usage as well, it shows the same figures as the answer, as both describe one
        // response.
        if (left_ >= 3 && r_.pct(30)) {
            reasoning(r_.pct(25) ? &u : nullptr, t_);
            t_ += r_.range(200, 3'000);
        }
        std::string& text = scratch_;
        text.clear();
        prose(r_, text, static_cast<std::size_t>(r_.pct(4) ? r_.range(4'000, 14'000) : r_.skew(150, 4'000, 2)),
              plan_.zh);
        assistant(text, &u, nullptr, t_);
        // About four bytes per token. Added after the answer was written, so an answer counts
        // towards the input of later responses but not its own.
        conv_ += static_cast<i64>(text.size()) / 4;
        // About 5% of main turns end without a marker, while a subagent's turn gets one whenever a
        // line is left.
        if (left_ >= 1 && (subagent_ || r_.pct(95))) {
            const bool normal = subagent_ || r_.pct(96);
            end_marker(normal ? SV("end_turn") : pick(r_, kStopReasons), t_ + r_.range(20, 2'500));
        }
        extras();
    }

private:
    Rng& r_;
    const Plan& plan_;
    std::string model_;
    // Simulated clock in epoch milliseconds: the latest time stamped so far plus any pauses added
    // since.
    i64 t_;
    // Lines still to be written. It goes down in begin and, for a whole subagent at once, in step.
    i64 left_;
    bool subagent_;
    // Estimated tokens by category; context() adds them up, and context_usage reports the same
    // five numbers.
    i64 sys_, tools_, mcp_, skills_, conv_;
    int cwd_lines_;
    int subagent_seq_ = 0;
    // Reused text buffers that save allocations. There are two because an answer prepared in
    // scratch_ must survive the reasoning line, which builds its text in scratch2_.
    std::string scratch_, scratch2_;

    i64 context() const { return sys_ + tools_ + mcp_ + skills_ + conv_; }

    // Opens the object with its type and leaves it open for further members. Every call needs a
    // matching end, or the line stays unterminated.
    void begin(SV type) {
        out += "{\"type\":\"";
        out += type;
        out += '"';
        --left_;
    }

    // Closes a line. The stamp is the time given, while the clock moves forward only, so the next
    // event cannot start before one already written.
    void end(i64 at) {
        t_ = std::max(t_, at);
        key(out, "timestamp");
        num(out, at);
        if (cwd_lines_ > 0) {
            --cwd_lines_;
            key(out, "cwd");
            str(out, plan_.cwd);
        }
        out += "}\n";
    }

    // Half a second to 20 seconds, with most values near the lower end.
    i64 model_latency() { return r_.skew(500, 20 * kSec, 2); }

    // Input is the whole current context plus a small extra, of which 70 to 98% is cached, except
    // in 8% of calls, which have no cache hit. Worked example for the credit: input 20000, cached
    // 18000 and output 500 give (2000 + 1800 + 2000) / 60 + 1 = 97, printed as 0.0097. The + 1
    // keeps the charge above zero.
    Usage usage_for(i64 out_tokens, bool with_reasoning) {
        Usage u;
        u.input = context() + r_.range(50, 2'000);
        u.cached = r_.pct(8) ? 0 : u.input * r_.range(70, 98) / 100;
        u.output = out_tokens;
        // The maximum keeps the upper bound above the lower bound of 50 for very short responses:
        // 10 output tokens would otherwise give 30.
        u.reasoning = with_reasoning ? r_.skew(50, std::max<i64>(60, out_tokens * 3), 2) : 0;
        u.output += u.reasoning;
        // Fresh input costs full price, cached input a tenth, output four times.
        u.credit_e4 = ((u.input - u.cached) + u.cached / 10 + u.output * 4) / 60 + 1;
        return u;
    }

    // Appends the providerData member. A null u leaves out both the token usage and the credit;
    // failed adds an error in one of several shapes.
    void provider(const Usage* u, bool failed) {
        key(out, "providerData");
        out += "{\"model\":";
        str(out, model_);
        if (u) {
            key(out, "usage");
            out += "{\"requests\":1,\"inputTokens\":";
            num(out, u->input);
            key(out, "outputTokens");
            num(out, u->output);
            key(out, "totalTokens");
            num(out, u->input + u->output);
            key(out, "inputTokensDetails");
            // Without a cache hit the list is present but empty, so a reader must cope with a
            // missing count as well as a number.
            if (u->cached > 0) {
                out += "[{\"cached_tokens\":";
                num(out, u->cached);
                out += "}]";
            } else {
                out += "[]";
            }
            // The presence of this block and of the credit depends on the input count, not on a
            // draw. Lines that repeat the same Usage therefore have the same shape. With no
            // reasoning, the block appears with a 0 for odd inputs and is absent for even ones.
            if (u->reasoning > 0 || (u->input & 1)) {
                key(out, "outputTokensDetails");
                out += "[{\"reasoning_tokens\":";
                num(out, u->reasoning);
                out += "}]";
            }
            out += '}';
            if ((u->input % 31) != 0) { // a few calls are not billed separately
                key(out, "rawUsage");
                out += "{\"credit\":";
                credit(out, u->credit_e4);
                out += '}';
            }
        }
        if (failed) {
            key(out, "error");
            // A failed response may describe its error as an object with a type, an object with a
            // numeric code, a bare string or null.
            switch (r_.below(4)) {
            case 0:
                out += "{\"type\":\"overloaded_error\",\"message\":\"Overloaded\"}";
                break;
            case 1:
                out += "{\"code\":429,\"message\":\"Rate limit exceeded, retry after 8s\"}";
                break;
            case 2:
                out += "\"upstream request timeout\"";
                break;
            default:
                out += "null";
            }
        }
        out += '}';
    }

    void user_prompt(SV first_prompt) {
        begin("message");
        out += ",\"role\":\"user\",\"id\":\"msg_";
        hex_id(r_, out, 24);
        out += "\",\"content\":[{\"type\":\"input_text\",\"text\":";
        std::string& text = scratch_;
        text.clear();
        // A given prompt is used word for word; this is how a subagent's transcript opens with the
        // text of the Task call. Otherwise about 5% of prompts are a short remark followed by a
        // long pasted log.
        if (!first_prompt.empty()) {
            text = first_prompt;
        } else if (r_.pct(5)) {
            prose(r_, text, static_cast<std::size_t>(r_.range(20, 200)), plan_.zh);
            text += "\n\n";
            log_text(r_, text, static_cast<std::size_t>(r_.range(2'000, 20'000)));
        } else {
            prose(r_, text, static_cast<std::size_t>(r_.skew(20, 1'500, 2)), plan_.zh);
        }
        str(out, text);
        out += "}]";
        conv_ += static_cast<i64>(text.size()) / 4;
        end(t_);
    }

    void file_snapshot() {
        begin("file-history-snapshot");
        out += ",\"messageId\":\"msg_";
        hex_id(r_, out, 24);
        out += "\",\"snapshot\":{\"trackedFileBackups\":{";
        // Consecutive stems: the paths are object keys and must not repeat.
        const u64 first = r_.below(std::size(kFileStems));
        // i counts down to 1, so the comma after each entry but the last needs no extra flag. The
        // index wraps round the table: with 19 stems, first = 18 and i = 2 give entry 1.
        for (int i = static_cast<int>(r_.range(1, 4)); i > 0; --i) {
            str(out, plan_.cwd + "/" + std::string(kFileStems[(first + static_cast<u64>(i)) % std::size(kFileStems)]));
            out += ":{\"backupFileName\":\"";
            hex_id(r_, out, 16);
            out += "@v";
            num(out, r_.range(1, 9));
            out += "\",\"backupTime\":";
            num(out, t_);
            out += '}';
            if (i > 1) out += ',';
        }
        out += "}}";
        end(t_ + r_.range(5, 80));
    }

    // u may be null, when the usage is reported on a later line of the same response. The text is
    // not added to conv_, so reasoning does not enlarge the context of later calls.
    void reasoning(const Usage* u, i64 at) {
        begin("reasoning");
        out += ",\"id\":\"rs_";
        hex_id(r_, out, 24);
        out += "\",\"content\":[{\"type\":\"input_text\",\"text\":";
        std::string& text = scratch2_;
        text.clear();
        prose(r_, text, static_cast<std::size_t>(r_.skew(80, 2'500, 2)), plan_.zh && r_.pct(50));
        str(out, text);
        out += "}]";
        provider(u, false);
        end(at);
    }

    // failed is only tested for null: it selects the status and adds an error, but its own text is
    // not written.
    void assistant(std::string_view text, const Usage* u, const char* failed, i64 at) {
        begin("message");
        out += ",\"role\":\"assistant\",\"id\":\"msg_";
        hex_id(r_, out, 24);
        out += "\",\"status\":\"";
        out += failed ? "incomplete" : "completed";
        out += "\",\"content\":[{\"type\":\"output_text\",\"text\":";
        str(out, text);
        out += "}]";
        provider(u, failed != nullptr);
        end(at);
    }

    void function_call(const Tool& tool, const std::string& call_id, const Usage* u, i64 at) {
        begin("function_call");
        out += ",\"id\":\"fc_";
        hex_id(r_, out, 24);
        out += "\",\"callId\":";
        str(out, call_id);
        key(out, "name");
        str(out, tool.name);
        out += ",\"status\":\"completed\",\"arguments\":";
        // In the string form the argument text is escaped a second time, so {"limit":20} appears
        // as "{\"limit\":20}".
        if (tool.args_as_object) {
            out += tool.args;
        } else {
            str(out, tool.args);
        }
        provider(u, false);
        end(at);
    }

    // The outcome is passed separately from tool.outcome because step reports a cancelled call as
    // failed, whatever was planned for it.
    void function_result(const Tool& tool, const std::string& call_id, int outcome, i64 at) {
        begin("function_call_result");
        key(out, "name");
        str(out, tool.name);
        key(out, "callId");
        str(out, call_id);
        out += ",\"status\":\"";
        out += outcome == 1 ? "failed" : "completed";
        out += "\",\"output\":{\"type\":\"text\",\"text\":";
        str(out, tool.output);
        out += '}';
        // An outcome of 2 has the status "completed" and shows its error only in the nested flag.
        // Of the successful results about 40% report a duration; for the others it follows only
        // from the timestamps of call and result.
        if (outcome == 2) {
            out += ",\"providerData\":{\"toolResult\":{\"rawResponse\":{\"is_error\":true}}}";
        } else if (outcome == 0 && r_.pct(40)) {
            out += ",\"providerData\":{\"toolResult\":{\"rawResponse\":{\"is_error\":false,\"duration_ms\":";
            num(out, tool.duration);
            out += "}}}";
        }
        end(at);
        conv_ += static_cast<i64>(tool.output.size()) / 4;
    }

    // The one place where the conversation shrinks: above 180'000 tokens it drops to an eighth,
    // for example from 160'000 to 20'000. The fixed parts stay. Between two of these lines the
    // context can grow past that limit.
    void context_usage() {
        // Long conversations get compacted rather than growing without bound.
        if (context() > 180'000) conv_ = conv_ / 8;
        begin("context-usage");
        key(out, "contextTokens");
        num(out, context());
        out += ",\"contextWindow\":200000,\"usageByCategory\":{\"systemPrompt\":";
        num(out, sys_);
        key(out, "conversation");
        num(out, conv_);
        key(out, "tools");
        num(out, tools_);
        key(out, "mcp");
        num(out, mcp_);
        key(out, "skills");
        num(out, skills_);
        out += '}';
        end(t_ + r_.range(5, 300));
    }

    void end_marker(SV reason, i64 at) {
        begin("acp-terminal-state");
        key(out, "stopReason");
        str(out, reason);
        end(at);
    }

    // Optional lines after a turn. Each asks for three lines of budget, so at least two are left,
    // enough for another turn.
    void extras() {
        if (left_ >= 3 && r_.pct(25)) filler();
        if (left_ >= 3 && r_.pct(8)) {
            begin("model-usage");
            key(out, "model");
            str(out, model_);
            key(out, "inputTokens");
            num(out, context());
            key(out, "outputTokens");
            num(out, r_.range(100, 20'000));
            end(t_ + r_.range(10, 500));
        }
    }

    // Each call draws anew, so two calls may name different files.
    std::string file_path() { return plan_.cwd + "/" + std::string(pick(r_, kFileStems)); }

    // Arguments and output of one call; a subagent only when `sub_budget` leaves it room.
    Tool make_tool(i64 sub_budget) {
        Tool tool;
        std::string& a = tool.args;
        std::string& o = tool.output;
        const bool zh = plan_.zh;
        // One draw in thousandths selects the tool: 30% Read, 22% Bash, 12% Edit, 10% Grep, 5%
        // Write, 5% WebSearch, 4% Skill, 2.5% AskUserQuestion, 1.5% ExitPlanMode and 8% MCP. Where
        // subagents are possible, Task takes 6 of the 30 points of Read. The branches rely on
        // their ascending order.
        const u64 k = r_.below(1000);
        // About 1% of outputs are 50 to 100 kB. The rest range from 200 bytes to the tool's usual
        // maximum, mostly near the low end.
        auto big = [&](i64 typical) {
            return static_cast<std::size_t>(r_.permille(10) ? r_.range(50'000, 100'000) : r_.skew(200, typical, 2));
        };
        // Six lines are the smallest budget step hands to a subagent. The check on subagent_ keeps
        // the nesting one level deep.
        if (!subagent_ && plan_.subagents && sub_budget >= 6 && k < 60) {
            tool.name = "Task";
            tool.subagent = true;
            a = "{\"description\":";
            std::string d;
            sentence_en(r_, d);
            str(a, d);
            a += ",\"prompt\":";
            // Kept in the tool as well as in its arguments, since step uses it as the child's
            // opening prompt.
            prose(r_, tool.prompt, static_cast<std::size_t>(r_.range(200, 1'500)), zh);
            str(a, tool.prompt);
            a += ",\"subagent_type\":\"general-purpose\"}";
            prose(r_, o, static_cast<std::size_t>(r_.range(500, 5'000)), zh);
        } else if (k < 300) {
            tool.name = "Read";
            a = "{\"file_path\":";
            str(a, file_path());
            const i64 first = r_.pct(70) ? 1 : r_.range(100, 2'000);
            if (first > 1) {
                a += ",\"offset\":";
                num(a, first);
                a += ",\"limit\":2000";
            }
            a += '}';
            numbered(r_, o, big(6'000), first);
            tool.duration = r_.skew(100, 1'500, 2);
        } else if (k < 520) {
            tool.name = "Bash";
            a = "{\"command\":";
            static constexpr SV cmds[] = {
                "cmake --build --preset release -j2",
                "ctest --preset release",
                "git status && git diff --stat",
                "npm test -- --runInBand",
                "pytest -x -q tests/",
                "ls -la src/",
                "go test ./...",
                "grep -rn \"TODO\" src | head -50",
                "cat package.json | jq '.dependencies'",
            };
            str(a, pick(r_, cmds));
            a += ",\"description\":";
            std::string d;
            sentence_en(r_, d);
            str(a, d);
            a += '}';
            log_text(r_, o, big(4'500));
            tool.duration = r_.pct(15) ? r_.range(5 * kSec, 60 * kSec) : r_.skew(100, 8 * kSec, 2);
        } else if (k < 640) {
            tool.name = "Edit";
            a = "{\"file_path\":";
            str(a, file_path());
            std::string c;
            code_block(r_, c, static_cast<std::size_t>(r_.skew(60, 1'500, 2)));
            a += ",\"old_string\":";
            str(a, c);
            c.clear();
            code_block(r_, c, static_cast<std::size_t>(r_.skew(60, 1'500, 2)));
            a += ",\"new_string\":";
            str(a, c);
            a += '}';
            // Assigned first, because numbered appends to what is already there.
            o = "The file has been updated. Here's the result of running `cat -n` on a snippet of the edited file:\n";
            numbered(r_, o, static_cast<std::size_t>(r_.range(200, 1'500)), r_.range(1, 400));
            tool.duration = r_.skew(100, 1'000, 2);
        } else if (k < 740) {
            tool.name = "Grep";
            a = "{\"pattern\":";
            str(a, std::string(pick(r_, kIdents)) + "\\(");
            a += ",\"path\":";
            str(a, plan_.cwd);
            a += ",\"output_mode\":\"content\",\"-n\":true}";
            grep_text(r_, o, big(3'000));
            tool.duration = r_.skew(100, 2'500, 2);
        } else if (k < 790) {
            tool.name = "Write";
            a = "{\"file_path\":";
            str(a, file_path());
            std::string c;
            code_block(r_, c, static_cast<std::size_t>(r_.skew(300, 7'000, 2)));
            a += ",\"content\":";
            str(a, c);
            a += '}';
            o = "File created successfully at: " + file_path();
            tool.duration = r_.skew(100, 600, 2);
        } else if (k < 840) {
            tool.name = "WebSearch";
            a = "{\"query\":";
            std::string q;
            zh ? sentence_zh(r_, q) : sentence_en(r_, q);
            str(a, q);
            a += '}';
            web_text(r_, o, static_cast<std::size_t>(r_.range(1'000, 5'000)), zh);
            tool.duration = r_.range(1'500, 12 * kSec);
        } else if (k < 880) {
            tool.name = "Skill";
            std::string skill(pick(r_, kSkills));
            // Rare awkward names: one of exactly 100 characters (five replace five) or one made of
            // blanks only. If both draws hit, the blank one wins.
            if (r_.permille(20)) skill.assign(100, 'x').replace(0, 5, "long-");
            if (r_.permille(20)) skill = "  ";
            a = "{\"skill\":";
            str(a, skill);
            a += '}';
            tool.args_as_object = r_.pct(50);
            o = "Launching skill: " + skill + "\n\n";
            prose(r_, o, static_cast<std::size_t>(r_.range(800, 4'000)), false);
            tool.duration = r_.skew(100, 2'000, 2);
        } else if (k < 905) {
            tool.name = "AskUserQuestion";
            a = "{\"questions\":[{\"question\":";
            std::string q;
            zh ? sentence_zh(r_, q) : sentence_en(r_, q);
            str(a, q);
            a += ",\"header\":\"Approach\",\"multiSelect\":false,\"options\":[{\"label\":\"A\",\"description\":";
            q.clear();
            sentence_en(r_, q);
            str(a, q);
            a += "},{\"label\":\"B\",\"description\":";
            q.clear();
            sentence_en(r_, q);
            str(a, q);
            a += "}]}]}";
            o = "User has answered your questions: \"";
            o += q;
            o += "\"=\"";
            o += r_.pct(50) ? "A" : "B";
            o += "\". You can now continue with the user's answers in mind.";
            tool.duration = r_.skew(5 * kSec, 300 * kSec, 2);
            tool.user_wait = true;
        } else if (k < 920) {
            tool.name = "ExitPlanMode";
            a = "{\"plan\":";
            std::string p;
            prose(r_, p, static_cast<std::size_t>(r_.range(500, 4'000)), zh);
            str(a, p);
            a += '}';
            tool.duration = r_.skew(5 * kSec, 300 * kSec, 2);
            tool.user_wait = true;
            // A rejected plan counts as completed with an error flag, not as a failed call.
            if (r_.pct(20)) {
                tool.outcome = 2;
                o = "The user doesn't want to proceed with this plan. Ask what they would like to change.";
            } else {
                o = "User has approved your plan. You can now start coding.";
            }
        } else {
            tool.name = pick(r_, kMcpTools);
            a = "{\"query\":";
            std::string q;
            sentence_en(r_, q);
            str(a, q);
            a += ",\"limit\":20}";
            tool.args_as_object = r_.pct(20);
            json_text(r_, o, big(5'500), zh);
            tool.duration = r_.skew(300, 20 * kSec, 2);
        }
        // Calls that wait for a person or start a subagent keep their outcome. Of the others 3%
        // get a failed status, and 4% of the remainder get the error flag.
        if (tool.outcome == 0 && !tool.user_wait && !tool.subagent) {
            if (r_.pct(3)) {
                tool.outcome = 1;
                o = r_.pct(50) ? "Tool execution timed out after 60000ms"
                               : "Error: permission denied by sandbox policy";
            } else if (r_.pct(4)) {
                tool.outcome = 2;
                // A failed command keeps up to 4000 bytes of its log, cut between characters
                // because some log lines are not ASCII. The std::string copy is taken before o is
                // assigned, so the view into o is not read after o has changed.
                o = tool.name == "Bash" ? "Exit code 1\n" + std::string(utf8_prefix(o, 4'000))
                                        : "<tool_use_error>File does not exist.</tool_use_error>";
            }
        }
        return tool;
    }

    // One model response and the tool calls it makes. Uses at most `avail` lines; false when nothing fits.
    bool step(i64 avail, bool cancel_inside) {
        if (avail < 2) return false;
        // Gives one call in 70% of responses, two in 18%, three in 8.4% and four to six in 3.6%.
        i64 calls = r_.pct(70) ? 1 : r_.pct(60) ? 2 : r_.pct(70) ? 3 : r_.range(4, 6);
        bool want_reasoning = r_.pct(45);
        bool want_message = r_.pct(35);
        // A cancelled step returns before the context line would be written, so no budget is
        // reserved for it.
        bool want_ctx = !cancel_inside && r_.pct(50);
        bool want_retry = r_.permille(15);
        // A call costs two lines, itself and its result; each optional line that is wanted counts
        // as one. The end marker of a cancelled turn is not included, as it comes from the two
        // lines turn holds back.
        auto cost = [&] { return calls * 2 + want_reasoning + want_message + want_ctx + want_retry; };
        // Gives up extras first and then calls until the response fits. With avail = 4 and two
        // calls, reasoning and context wanted, the cost falls from 6 to 5 to 4. A single bare call
        // costs 2, which the check at the top has ensured is there.
        while (cost() > avail) {
            if (want_retry)
                want_retry = false;
            else if (want_ctx)
                want_ctx = false;
            else if (want_message)
                want_message = false;
            else if (want_reasoning)
                want_reasoning = false;
            else if (calls > 1)
                --calls;
            else
                return false;
        }
        // Whatever this response does not need itself may go to a subagent.
        i64 spare = avail - cost();
        i64 sub_budget = 0;

        t_ += model_latency();
        // A failed attempt comes first: an empty answer with an error and no usage, then a pause
        // before the response that succeeds.
        if (want_retry) {
            assistant("", nullptr, "error", t_);
            t_ += r_.range(1 * kSec, 10 * kSec) + model_latency();
        }

        std::vector<Tool> tools;
        tools.reserve(static_cast<std::size_t>(calls));
        i64 out_tokens = 0;
        for (i64 c = 0; c < calls; ++c) {
            tools.push_back(make_tool(spare));
            if (tools.back().subagent) {
                // Six to 600 lines, limited by what is spare; make_tool has made sure that at
                // least six are available.
                sub_budget = std::min(spare, r_.skew(6, 600, 2));
                spare = 0; // one subagent per response is plenty
            }
            // Four bytes per token for the arguments, plus 20 for the frame of each call.
            out_tokens += static_cast<i64>(tools.back().args.size()) / 4 + 20;
        }
        std::string& text = scratch_;
        text.clear();
        if (want_message) prose(r_, text, static_cast<std::size_t>(r_.skew(60, 2'500, 2)), plan_.zh);
        out_tokens += static_cast<i64>(text.size()) / 4;
        const Usage u = usage_for(out_tokens, want_reasoning);
        const bool repeat = r_.pct(25); // some responses repeat their usage on every line

        i64 at = t_;
        // Counts the lines written by the model. Tool results are not part of the response and
        // carry no usage.
        const i64 lines = want_reasoning + want_message + calls;
        // usage_here advances this counter, so it has to be called exactly once per response line.
        // With reasoning and two calls, lines is 3 and the usage lands on the second call, unless
        // repeat puts it on all three.
        i64 line = 0;
        // Usage normally rides on the response's last line.
        auto usage_here = [&] { return ++line == lines || repeat ? &u : nullptr; };
        if (want_reasoning) {
            reasoning(usage_here(), at);
            at += r_.range(100, 1'500);
        }
        if (want_message) {
            assistant(text, usage_here(), nullptr, at);
            at += r_.range(100, 1'500);
        }
        // ids[c] belongs to tools[c]; the shared id is what links a result to its call.
        std::vector<std::string> ids;
        for (const Tool& tool : tools) {
            std::string id = "call_";
            b62_id(r_, id, 24);
            function_call(tool, id, usage_here(), at);
            ids.push_back(std::move(id));
            at += r_.range(1, 40);
        }
        // Added after the usage was computed, so the response does not count itself as input, and
        // before the results, which add their own size.
        conv_ += out_tokens;

        // Calls run one after another; a subagent's transcript fills the time of its call.
        for (std::size_t c = 0; c < tools.size(); ++c) {
            Tool& tool = tools[c];
            // Only the last call can be cut off; earlier ones finish normally. If it is a Task, no
            // child transcript is created and its lines stay in the budget. The result is stamped
            // after the marker because end_marker has moved the clock.
            if (cancel_inside && c + 1 == tools.size()) {
                // The user stops the turn while this call runs; its result arrives after the end marker.
                end_marker("cancelled", at + r_.range(500, 20 * kSec));
                tool.output = "Tool execution was cancelled by the user.";
                function_result(tool, ids[c], 1, t_ + r_.range(50, 3'000));
                return true;
            }
            if (tool.subagent) {
                char name[32];
                // Takes the low 32 bits of one draw as eight hex digits. The name is 14 characters
                // long and fits the buffer.
                std::snprintf(name, sizeof name, "agent-%08llx",
                              static_cast<unsigned long long>(r_.next() & 0xffffffffULL));
                // The child gets a stream of its own, seeded by one parent draw and a counter. How
                // much the child consumes therefore does not shift the parent's later draws.
                Rng sub_rng(mix(r_.next(), static_cast<u64>(subagent_seq_++)));
                Transcript sub(sub_rng, plan_, model_, at + r_.range(100, 800), sub_budget, true);
                while (sub.left() >= 2) sub.turn(false, tool.prompt);
                // A subagent's turn runs until at most one line of its budget is left, and this
                // uses it up.
                if (sub.left() == 1) sub.filler();
                // The child's lines are charged to this transcript, so a session's budget covers
                // all its files together.
                left_ -= sub_budget;
                // The call lasts a little longer than the child's last event, so the parent's
                // result comes after everything the child wrote.
                tool.duration = sub.last_ms() - at + r_.range(100, 800);
                children.push_back({name, std::move(sub.out), sub.last_ms()});
            }
            at += tool.duration;
            function_result(tool, ids[c], tool.outcome, at);
            at += r_.range(1, 30);
        }
        // Written after the results, so the reported context includes them.
        if (want_ctx) context_usage();
        return true;
    }
};

// ---------------------------------------------------------------------------------------------------------------
// Files

// The adapter reports file times; pinning them to the last event keeps reruns identical.
void set_mtime(const fs::path& p, i64 mtime_ms) {
    // The error is collected and dropped: if the time cannot be set, the contents are still valid
    // and the run goes on.
    std::error_code ec;
    const auto sys = std::chrono::sys_time<std::chrono::milliseconds>(std::chrono::milliseconds(mtime_ms));
    fs::last_write_time(p, std::chrono::file_clock::from_sys(sys), ec);
}

// The time is set after the data is written, because writing would update it again. The gen::
// prefix names the helper that only writes the contents.
bool write_file(const fs::path& p, const Buf& data, i64 mtime_ms) {
    if (!gen::write_file(p, data)) return false;
    set_mtime(p, mtime_ms);
    return true;
}

// One row of the sessions table. The has_ flags tell NULL from an empty string: title "" with
// has_title true is stored as empty text, while a false flag stores NULL whatever the string
// holds.
struct DbRow {
    std::string id, cwd;
    std::string title, custom_title, group_title;
    bool has_title = false, has_custom = false, has_group = false, has_cwd = true;
    // Index into kSpaces, with -1 for NULL.
    int space = -1;
    int playground = 0;  // 0, 1, or -1 for NULL
    i64 deleted_at = -1; // -1 NULL
    i64 created = 0, updated = 0;
};

// Accepts the results of sqlite3_step as well as SQLITE_OK. Call it right after the operation,
// because sqlite3_errmsg describes the latest failed call on the connection.
bool check(sqlite3* db, int rc, const char* what) {
    if (rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW) return true;
    std::fprintf(stderr, "gen_workbuddy: %s: %s\n", what, sqlite3_errmsg(db));
    return false;
}

bool write_db(const fs::path& p, const std::vector<DbRow>& rows) {
    sqlite3* db = nullptr;
    if (sqlite3_open(p.c_str(), &db) != SQLITE_OK) {
        std::fprintf(stderr, "gen_workbuddy: cannot create %s\n", p.c_str());
        // SQLite usually returns a handle even when opening fails, and it must be released.
        // Closing a null handle does nothing.
        sqlite3_close(db);
        return false;
    }
    // Tables and rows go into one transaction, which avoids a disk sync per insert. On any failure
    // COMMIT is skipped, and closing the connection rolls everything back.
    bool ok = check(db,
                    sqlite3_exec(db,
                                 "BEGIN;"
                                 "CREATE TABLE spaces(id TEXT PRIMARY KEY, name TEXT);"
                                 "CREATE TABLE sessions(id TEXT PRIMARY KEY, title TEXT, custom_title TEXT,"
                                 " deleted_at INTEGER, space_id TEXT, group_title TEXT, cwd TEXT,"
                                 " is_playground INTEGER, created_at INTEGER, updated_at INTEGER);",
                                 nullptr, nullptr, nullptr),
                    "schema");
    sqlite3_stmt* st = nullptr;
    if (ok) ok = check(db, sqlite3_prepare_v2(db, "INSERT INTO spaces VALUES(?,?)", -1, &st, nullptr), "prepare");
    for (std::size_t i = 0; ok && i < std::size(kSpaces); ++i) {
        const std::string id = "space-" + std::to_string(i + 1);
        // The id is a local of this loop pass, so SQLite is told to copy it. The space name is a
        // constant and can be bound without a copy; its length is passed because a string_view
        // promises no terminator.
        sqlite3_bind_text(st, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, kSpaces[i].data(), static_cast<int>(kSpaces[i].size()), SQLITE_STATIC);
        ok = check(db, sqlite3_step(st), "insert space");
        // A statement must be reset before it can be bound and run again.
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    // Cleared so that the finalize further down is harmless if the second prepare is skipped after
    // an error; otherwise the same statement would be released twice.
    st = nullptr;
    if (ok)
        ok = check(db, sqlite3_prepare_v2(db, "INSERT INTO sessions VALUES(?,?,?,?,?,?,?,?,?,?)", -1, &st, nullptr),
                   "prepare");
    for (const DbRow& r : rows) {
        if (!ok) break;
        // Binds without copying, so each string must stay alive and unchanged until the bindings
        // are cleared below. This includes space, a local of the loop body.
        auto text = [&](int i, bool has, const std::string& v) {
            if (has)
                sqlite3_bind_text(st, i, v.c_str(), static_cast<int>(v.size()), SQLITE_STATIC);
            else
                sqlite3_bind_null(st, i);
        };
        text(1, true, r.id);
        text(2, r.has_title, r.title);
        text(3, r.has_custom, r.custom_title);
        if (r.deleted_at >= 0)
            sqlite3_bind_int64(st, 4, r.deleted_at);
        else
            sqlite3_bind_null(st, 4);
        const std::string space = r.space >= 0 ? "space-" + std::to_string(r.space + 1) : std::string();
        text(5, r.space >= 0, space);
        text(6, r.has_group, r.group_title);
        text(7, r.has_cwd, r.cwd);
        if (r.playground >= 0)
            sqlite3_bind_int(st, 8, r.playground);
        else
            sqlite3_bind_null(st, 8);
        sqlite3_bind_int64(st, 9, r.created);
        sqlite3_bind_int64(st, 10, r.updated);
        ok = check(db, sqlite3_step(st), "insert session");
        sqlite3_reset(st);
        // Reset does not drop bindings. This removes the pointer to space before the string goes
        // out of scope.
        sqlite3_clear_bindings(st);
    }
    sqlite3_finalize(st);
    if (ok) ok = check(db, sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr), "commit");
    sqlite3_close(db);
    return ok;
}

// ---------------------------------------------------------------------------------------------------------------
// Driver

struct Options {
    fs::path out;
    i64 sessions = 20;
    // -1 means not given; main replaces it with 250 per session, which needs the final session
    // count.
    i64 lines = -1;
    u64 seed = 1;
    i64 start_ms = kBaseMs;
};

int usage(const char* argv0) {
    std::fprintf(stderr,
                 "usage: %s --out DIR [--sessions N] [--lines N] [--seed S] [--start MS]\n"
                 "  Writes DIR/.workbuddy (transcripts, subagents, workbuddy.db); DIR can serve as HOME.\n"
                 "  --sessions  main sessions (default 20)\n"
                 "  --lines     transcript lines over all files (default 250 per session)\n"
                 "  --seed      same seed, same bytes (default 1)\n"
                 "  --start     epoch ms of the earliest session start; sessions spread over 60 days from it\n"
                 "              (default 2026-09-01T00:00:00Z)\n",
                 argv0);
    // Returned so that main can end with return usage(...). Code 2 marks bad arguments, while 1
    // marks a failure during the run.
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    Options opt;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        // Options come in pairs, so a last argument without a value is an error whatever its name.
        if (i + 1 >= argc) return usage(argv[0]);
        const std::string_view v = argv[++i];
        bool ok = true;
        if (a == "--out")
            opt.out = fs::path(v);
        else if (a == "--sessions")
            ok = parse_int(v, opt.sessions) && opt.sessions > 0;
        else if (a == "--lines")
            ok = parse_int(v, opt.lines) && opt.lines > 0;
        else if (a == "--seed")
            ok = parse_int(v, opt.seed);
        else if (a == "--start")
            ok = parse_int(v, opt.start_ms) && opt.start_ms >= 0;
        else
            ok = false;
        // Covers unknown names, text that is not entirely a number and values out of range.
        if (!ok) return usage(argv[0]);
    }
    if (opt.out.empty()) return usage(argv[0]);
    if (opt.lines < 0) opt.lines = opt.sessions * 250;

    const fs::path root = opt.out / ".workbuddy";
    std::error_code ec;
    // Never mix with, or overwrite, an existing data root: DIR may well be somebody's real home.
    if (fs::exists(root, ec)) {
        std::fprintf(stderr, "gen_workbuddy: %s already exists; remove it first\n", root.c_str());
        return 1;
    }
    fs::create_directories(root / "projects", ec);
    if (ec) {
        std::fprintf(stderr, "gen_workbuddy: cannot create %s: %s\n", root.c_str(), ec.message().c_str());
        return 1;
    }
    // Used only for the time in the summary line; no wall-clock value reaches the generated files.
    const auto started = std::chrono::steady_clock::now();

    // Plan every session from one stream before generating any, so budgets do not depend on content.
    Rng g(mix(opt.seed, 0x5eed));
    const i64 n = opt.sessions;
    // One project per ten sessions, but at least 3 and at most 200: 20 sessions give 3 projects
    // and 500 give 50.
    const i64 project_count = std::clamp<i64>(n / 10, 3, 200);
    std::vector<std::string> project_cwds;
    for (i64 p = 0; p < project_count; ++p) {
        std::string cwd = g.pct(80) ? "/Users/lin.wei/code/" : "/Users/lin.wei/Documents/";
        cwd += pick(g, kProjectNames);
        // Names are drawn with repetition, so two of the first projects may get the same path and
        // then share a folder. Once the index reaches the size of the name table, a numeric suffix
        // is added.
        if (p >= static_cast<i64>(std::size(kProjectNames))) cwd += "-" + std::to_string(p);
        project_cwds.push_back(std::move(cwd));
    }

    std::vector<Plan> plans(static_cast<std::size_t>(n));
    std::vector<DbRow> rows(static_cast<std::size_t>(n));
    std::vector<i64> weight(static_cast<std::size_t>(n));
    // Cannot be zero, as each weight is at least 30 and there is at least one session, so the
    // division below is defined.
    u128 total_weight = 0;
    for (i64 i = 0; i < n; ++i) {
        Plan& p = plans[static_cast<std::size_t>(i)];
        p.id = uuid(g);
        p.start_ms = opt.start_ms + g.range(0, 60 * kDay);
        p.zh = g.pct(45);
        p.subagents = g.pct(8);
        // About 10% of sessions are playgrounds, 3% automations, and the rest belong to projects.
        const u64 kind = g.below(100);
        if (kind < 10) {
            p.playground = true;
            p.cwd = "/Users/lin.wei/WorkBuddy/Playground/session-" + p.id.substr(0, 8);
        } else if (kind < 13) {
            p.cwd = std::string("/Users/lin.wei/WorkBuddy/Automations/") +
                    (g.pct(50) ? "automation-nightly-report" : "Automation-Weekly-Digest");
        } else {
            // A few projects get most of the sessions.
            p.cwd = project_cwds[static_cast<std::size_t>(g.skew(0, project_count - 1, 2))];
        }
        p.project_dir = project_dir_of(p.cwd);

        DbRow& r = rows[static_cast<std::size_t>(i)];
        r.id = p.id;
        r.cwd = p.cwd;
        // 5% of rows store NULL here although the transcript still names the directory.
        r.has_cwd = g.pct(95);
        // 80% have a title, 5% an empty one and the remaining 15% NULL.
        const u64 t = g.below(100);
        if (t < 80) {
            r.has_title = true;
            r.title = p.zh ? pick(g, kZhTitles) : pick(g, kEnTitles);
        } else if (t < 85) {
            r.has_title = true; // empty: falls back to the transcript
        }
        if (g.pct(10)) {
            r.has_custom = true;
            r.custom_title = g.pct(25) ? std::string() : "★ " + std::string(pick(g, kZhTitles));
        }
        const u64 d = g.below(100);
        // 3% were deleted one to ten days after their start, 2% hold a plain 0 and the others
        // NULL. 0 and NULL are stored differently.
        r.deleted_at = d < 3 ? p.start_ms + g.range(kDay, 10 * kDay) : d < 5 ? 0 : -1;
        if (g.pct(30)) r.space = static_cast<int>(g.below(std::size(kSpaces)));
        if (g.pct(15)) {
            r.has_group = true;
            r.group_title = g.pct(10) ? "   " : std::string(pick(g, kGroupTitles));
        }
        // Playgrounds get 1. Of the others about 10% get NULL and the rest 0.
        r.playground = p.playground ? 1 : g.pct(10) ? -1 : 0;
        r.created = p.start_ms;

        // Small demo trees should still show every case the adapter distinguishes.
        switch (i) {
        // These overrides come after the random draws for the row and take none themselves, so
        // they leave the plans of other sessions as they are. A case exists only if there are
        // enough sessions: all six need at least seven.
        case 1:
            r.deleted_at = p.start_ms + kDay;
            break;
        case 2:
            r.has_group = true;
            r.group_title = "周会准备";
            r.space = -1;
            break;
        case 3:
            // Everything that depends on the directory is replaced together: the plan, the row and
            // the folder name. If one were left out, the database and the transcript's location
            // would disagree.
            p.playground = false;
            p.cwd = r.cwd = "/Users/lin.wei/WorkBuddy/Automations/Automation-Nightly";
            p.project_dir = project_dir_of(p.cwd);
            r.playground = 0;
            r.space = -1;
            r.has_group = false;
            r.has_cwd = true;
            break;
        case 4:
            r.has_custom = true;
            r.custom_title = "★ 我的自定义标题";
            break;
        case 5:
            p.subagents = true;
            break;
        case 6:
            p.long_title = true;
            break;
        default:
            break;
        }
        // Cubing the draw makes most sessions short and a few long, from 30 to 10'030. A further
        // 4% count six times.
        i64 w = 30 + g.skew(0, 10'000, 3);
        if (g.pct(4)) w *= 6;
        if (i == 5) w = std::max<i64>(w, 6'000); // long enough to start a few subagents
        weight[static_cast<std::size_t>(i)] = w;
        total_weight += static_cast<u64>(w);
    }

    // Every session gets a minimal turn (3 lines); the rest of the budget is split by weight, exactly.
    constexpr i64 kMinLines = 3;
    const i64 rest = std::max<i64>(opt.lines - kMinLines * n, 0);
    i64 assigned = 0;
    for (i64 i = 0; i < n; ++i) {
        const auto idx = static_cast<std::size_t>(i);
        // The 128-bit product cannot overflow before the division. Rounding down may leave some
        // lines over, fewer than one per session.
        plans[idx].lines = static_cast<i64>(static_cast<u128>(rest) * static_cast<u64>(weight[idx]) / total_weight);
        assigned += plans[idx].lines;
    }
    // Hands the leftover out one by one from the first session. With rest = 100 and three equal
    // weights, each gets 33 and the first then 34.
    for (i64 i = 0; assigned < rest; i = (i + 1) % n, ++assigned) ++plans[static_cast<std::size_t>(i)].lines;
    for (Plan& p : plans) p.lines += kMinLines;

    std::uint64_t bytes = 0, files = 0, lines = 0;
    for (i64 i = 0; i < n; ++i) {
        const Plan& p = plans[static_cast<std::size_t>(i)];
        Rng r(mix(opt.seed, static_cast<u64>(i) + 1));
        const std::string model(pick(r, kModels));
        Transcript tr(r, p, model, p.start_ms, p.lines, false);

        std::string title;
        // Without a title the string stays empty, and turn then writes no title line.
        if (p.long_title || r.pct(70)) {
            if (p.long_title || r.pct(1)) {
                for (int c = 0; c < 40; ++c) title += "超长标题测试"; // 240 characters
            } else {
                title = p.zh || r.pct(60) ? pick(r, kZhTitles) : pick(r, kEnTitles);
            }
        }
        // This may spend one of the three minimum lines. Two remain, just enough for a prompt and
        // an answer.
        if (r.pct(30))
            tr.session_meta(r.pct(50) ? std::string(pick(r, kEnTitles))
                                      : "  " + std::string(pick(r, kZhTitles)) + "  ");
        bool first = true;
        while (tr.left() >= 2) {
            tr.turn(first, {}, title);
            first = false;
            // The next prompt comes minutes to hours later, sometimes days.
            if (tr.left() >= 2) {
                // A later title replaces nothing already written; it is one more line. It can
                // leave a single line of budget, which ends the loop and goes to filler.
                if (r.pct(3)) tr.ai_title(pick(r, kZhTitles));
                tr.turn_gap(r.pct(10) ? r.range(3 * kHour, 2 * kDay) : r.skew(30 * kSec, 3 * kHour, 2));
            }
        }
        if (tr.left() == 1) tr.filler();

        const fs::path dir = root / "projects" / p.project_dir;
        // The error code is not examined here, because a missing folder makes the write below
        // fail, and that is reported.
        fs::create_directories(dir, ec);
        if (!write_file(dir / (p.id + ".jsonl"), tr.out, tr.last_ms())) {
            std::fprintf(stderr, "gen_workbuddy: cannot write %s\n", (dir / (p.id + ".jsonl")).c_str());
            return 1;
        }
        bytes += tr.out.size();
        ++files;
        // Counts records: esc writes line breaks inside text as \n, so a real one occurs only at
        // the end of a line.
        lines += static_cast<std::uint64_t>(std::count(tr.out.begin(), tr.out.end(), '\n'));
        if (!tr.children.empty()) {
            const fs::path sub = dir / p.id / "subagents";
            fs::create_directories(sub, ec);
            for (const auto& c : tr.children) {
                if (!write_file(sub / (c.name + ".jsonl"), c.data, c.last_ms)) {
                    std::fprintf(stderr, "gen_workbuddy: cannot write %s\n", (sub / c.name).c_str());
                    return 1;
                }
                bytes += c.data.size();
                ++files;
                lines += static_cast<std::uint64_t>(std::count(c.data.begin(), c.data.end(), '\n'));
            }
        }
        // Known only now that the transcript exists, which is why the database is written after
        // the loop.
        rows[static_cast<std::size_t>(i)].updated = tr.last_ms();
    }

    if (!write_db(root / "workbuddy.db", rows)) return 1;
    // The database gets the time of the latest event in any main transcript, so its file time is
    // independent of when the tool runs.
    i64 latest = opt.start_ms;
    for (const DbRow& r : rows) latest = std::max(latest, r.updated);
    set_mtime(root / "workbuddy.db", latest);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("%s: %lld sessions, %llu files, %llu lines, %.1f MB in %.1f s\n", root.c_str(),
                static_cast<long long>(n), static_cast<unsigned long long>(files),
                static_cast<unsigned long long>(lines), static_cast<double>(bytes) / 1e6, secs);
    return 0;
}
