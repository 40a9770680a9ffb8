// runtally: without a subcommand it opens the window; `serve`, `call`, `scan` and `report` work without one.

#include "commands/table.hpp"
#include "otlp_command.hpp"
#include "report_command.hpp"
#include "scan_command.hpp"
#include "serve_commands.hpp"

#include <CLI/CLI.hpp>

int main(int argc, char** argv) {
    CLI::App cli{"RunTally: AI Agent 任务监控与优化器", "runtally"};
    cli.set_version_flag("--version", std::string(runtally::commands::kAppVersion));

    runtally::cli::ScanArgs scan_args;
    auto* scan = cli.add_subcommand("scan", "Scan the sources into the local store");
    scan->add_flag("--force", scan_args.force, "Re-read every unit, changed or not");
    scan->add_option("--agent", scan_args.agents, runtally::cli::agent_option_help());
    scan->add_option("--root", scan_args.roots, "Data folder of a source, as NAME=DIR (repeatable)");
    scan->add_flag("--json", scan_args.json, "Print the scan report as JSON");

    int port = 0;
    bool open_browser = false;
    auto* serve = cli.add_subcommand("serve", "Serve the interface to a browser on 127.0.0.1");
    serve->add_option("--port", port, "Port to listen on (default: any free port)")->check(CLI::Range(0, 65535));
    serve->add_flag("--open", open_browser, "Open the address in the default browser");

    std::string command;
    std::string args_json;
    auto* call = cli.add_subcommand("call", "Run one command and print its JSON result");
    call->add_option("command", command, "Command name, for example app_version")->required();
    call->add_option("args", args_json, "Arguments as a JSON object (default {})");

    // The turns a command reads, chosen the same way wherever they are offered.
    auto add_turn_choices = [](CLI::App* app, std::string& since, std::vector<std::string>& agents, bool& subagents) {
        app->add_option("--since", since, "Time window: 24h, 7d, 30d or all (default: 7d)");
        app->add_option("--agent", agents,
                        "Only this source: workbuddy, qwenwork or doubaowork (repeatable; default: all three)");
        app->add_flag("--subagents", subagents, "Include subagent sessions");
    };

    runtally::cli::ReportArgs report_args;
    auto* report = cli.add_subcommand("report", "Print the overview report of the local store, or one turn's report");
    add_turn_choices(report, report_args.since, report_args.agents, report_args.subagents);
    report->add_option("--format", report_args.format,
                       "md (Markdown), csv, or json (the overview command's result) (default: md)");
    report->add_option_function<std::string>(
        "--turn",
        [&report_args](const std::string& text) {
            // A number past the largest ID is refused, not read as the largest.
            report_args.turn = runtally::cli::turn_id(text);
            if (!report_args.turn) throw CLI::ValidationError("--turn", "应为轮次编号（整数）：" + text);
        },
        "Report this turn (its ID, as the turn list shows it) instead");
    report->footer("Reads the local store as the last scan left it; run `runtally scan` first to bring it up to "
                   "date.\nThe texts are those of the interface's exports for the same choices.");

    runtally::cli::OtlpArgs otlp_args;
    auto* otlp = cli.add_subcommand("otlp", "Send the stored turns as OpenTelemetry traces (OTLP/HTTP, JSON)");
    otlp->add_option("--endpoint", otlp_args.endpoint,
                     "The OTLP receiver's base address, e.g. http://localhost:4318 (/v1/traces is appended)");
    otlp->add_option("--out", otlp_args.out, "Write OTLP JSON lines to this file instead (one request a line)");
    add_turn_choices(otlp, otlp_args.since, otlp_args.agents, otlp_args.subagents);
    otlp->add_option("--header", otlp_args.headers, "A header for the receiver, as Name=value (repeatable)");
    otlp->add_flag("--host-name", otlp_args.host_name, "Name this machine (host.name) on every trace");
    otlp->add_flag("--since-last", otlp_args.since_last, "Only the turns that ended after the last ones sent");
    otlp->footer("Reads the local store as the last scan left it. Sends no prompt, output or path; session titles "
                 "only while the titles setting shows them. The address and headers are not stored.");

    try {
        cli.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int status = cli.exit(e);
        // A report is meant for scripts: any error is status 1.
        return status != 0 && (report->parsed() || otlp->parsed()) ? 1 : status;
    }
    if (*otlp) return runtally::cli::run_otlp(otlp_args);
    if (*report) return runtally::cli::run_report(report_args);
    if (*scan) return runtally::cli::run_scan_command(scan_args);
    if (*serve) return runtally::cli::run_serve(port, open_browser);
    if (*call) return runtally::cli::run_call(command, args_json);
    return runtally::cli::run_window();
}
