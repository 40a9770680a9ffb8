// The interface's wire file: the commands, the arguments each reads and the value sets, written from the native
// tables so the two sides cannot drift apart.

#include "commands/table.hpp"
#include "metrics/reports.hpp"
#include "metrics/search.hpp"
#include "metrics/trend.hpp"
#include "model/values.hpp"
#include "support/ui_file.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace runtally {
namespace {

constexpr int kPrintWidth = 140; // the interface's Prettier width: the file is written as Prettier would lay it out

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// `head[...]tail` on one line when it fits, else one item a line.
template <class Texts>
std::string array(const std::string& indent, const std::string& head, const Texts& texts, const std::string& tail) {
    std::string line = indent + head + "[";
    bool first = true;
    for (std::string_view text : texts) {
        line += (first ? "" : ", ") + quoted(text);
        first = false;
    }
    line += "]" + tail;
    if (line.size() <= kPrintWidth) return line + "\n";
    std::string out = indent + head + "[\n";
    for (std::string_view text : texts) out += indent + "  " + quoted(text) + ",\n";
    return out + indent + "]" + tail + "\n";
}

template <class E> std::string value_set(std::string_view name, std::string_view what) {
    return "/** " + std::string(what) + " */\n" +
           array("", "export const " + std::string(name) + " = ", ValueTexts<E>::texts, " as const;") + "\n";
}

std::string wire_file() {
    std::string out =
        "// Written from the native command table and value sets by tests/app/wire_file_test.cpp; do not edit.\n"
        "// After changing either: RUNTALLY_WRITE_UI_FILES=1 ctest --preset dev -R UiFiles\n\n"
        "/** Every command the native side runs, with the names of the arguments it reads. */\n"
        "export const COMMAND_ARGS = {\n";
    for (const auto& command : commands::command_table()) {
        out += array("  ", std::string(command.name) + ": ", command.args, ",");
    }
    out += "} as const;\n\n";
    out += value_set<Agent>("AGENTS", "The source applications, in registry order.");
    out += value_set<SessionKind>("SESSION_KINDS", "Session kinds.");
    out += value_set<Provenance>("PROVENANCES", "How a figure was obtained.");
    out += value_set<StepKind>("STEP_KINDS", "Kinds of step.");
    out += value_set<Bucket>("STEP_BUCKETS", "Where a step's time goes.");
    out += value_set<TaskSort>("TASK_SORTS", "What the task search can order its tasks by.");
    out += value_set<TurnSort>("TURN_SORTS", "What the turn search can order its turns by.");
    out += value_set<TrendStep>("TREND_STEPS", "The trend's steps.");
    out += value_set<ExportFormat>("EXPORT_FORMATS", "The formats of an export.");
    out.pop_back(); // one newline at the end
    return out;
}

TEST(UiFiles, TheWireFileIsTheNativeTables) {
    testing::expect_ui_file(testing::ui_bridge_file("wire.ts"), wire_file());
}

} // namespace
} // namespace runtally
