#include "update/apply_script.hpp"

namespace runtally {

std::string shell_quote(std::string_view text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted.push_back(c);
        }
    }
    quoted.push_back('\'');
    return quoted;
}

std::string apply_script(const ApplyPlan& plan) {
    const auto installed = shell_quote(plan.installed_bundle.native());
    std::string script;
    script += "#!/bin/sh\n";
    script += "set -e\n";
    script += "while kill -0 " + std::to_string(plan.process_id) + " 2>/dev/null; do sleep 0.2; done\n";
    script += "rm -rf " + installed + "\n";
    script += "ditto " + shell_quote(plan.new_bundle.native()) + " " + installed + "\n";
    if (plan.mount_point)
        script += "hdiutil detach -quiet " + shell_quote(plan.mount_point->native()) + " || true\n";
    script += "rm -rf " + shell_quote(plan.work_dir.native()) + " || true\n";
    script += "open " + installed + "\n";
    return script;
}

} // namespace runtally
