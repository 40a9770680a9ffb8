// The floor for a cold scan: read every transcript line, parse it with simdjson, and store one SQLite row per
// model output or tool result, one transaction per file. Nothing else: no events, no turns, no statistics.
// Usage: scan_floor ROOT DB

#include <simdjson.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: scan_floor ROOT DB\n");
        return 2;
    }
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[1])) {
        if (entry.is_regular_file() && entry.path().extension() == ".jsonl") files.push_back(entry.path());
    }
    std::filesystem::remove(argv[2]);
    sqlite3* db = nullptr;
    sqlite3_open(argv[2], &db);
    sqlite3_exec(db,
                 "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;"
                 "CREATE TABLE steps (file INTEGER, at_ms INTEGER, kind TEXT)",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO steps VALUES (?1, ?2, ?3)", -1, &insert, nullptr);

    const auto start = std::chrono::steady_clock::now();
    simdjson::dom::parser parser;
    std::string line;
    long long lines = 0, bytes = 0, rows = 0;
    for (std::size_t f = 0; f < files.size(); ++f) {
        std::ifstream in(files[f], std::ios::binary);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        while (std::getline(in, line)) {
            ++lines;
            bytes += static_cast<long long>(line.size()) + 1;
            simdjson::dom::element doc;
            if (parser.parse(line).get(doc) != simdjson::SUCCESS) continue;
            std::string_view type;
            if (doc["type"].get(type) != simdjson::SUCCESS) continue;
            std::string_view role;
            // WorkBuddy's line types, and the common coding-agent transcript's "assistant" and "user" lines.
            const bool model = type == "reasoning" || type == "function_call" || type == "assistant" ||
                               (type == "message" && doc["role"].get(role) == simdjson::SUCCESS && role == "assistant");
            if (!model && type != "function_call_result" && type != "user") continue;
            int64_t at = 0;
            if (doc["timestamp"].get(at) != simdjson::SUCCESS) at = 0;
            sqlite3_bind_int64(insert, 1, static_cast<sqlite3_int64>(f));
            sqlite3_bind_int64(insert, 2, at);
            sqlite3_bind_text(insert, 3, type.data(), static_cast<int>(type.size()), SQLITE_STATIC);
            sqlite3_step(insert);
            sqlite3_reset(insert);
            ++rows;
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    sqlite3_finalize(insert);
    sqlite3_close(db);
    std::printf("files %zu lines %lld bytes %lld rows %lld seconds %.3f MB/s %.1f lines/s %.0f\n", files.size(), lines,
                bytes, rows, seconds, bytes / seconds / 1e6, lines / seconds);
    return 0;
}
