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
    const auto& bundle = plan.installed_bundle.native();
    const auto pid = std::to_string(plan.process_id);
    const auto installed = shell_quote(bundle);
    // Beside the installed bundle, so that the swap is two renames inside one folder.
    const auto staged = shell_quote(bundle + ".new-" + pid);
    const auto aside = shell_quote(bundle + ".old-" + pid);
    std::string script;
    script += "#!/bin/sh\n";
    script += "while kill -0 " + pid + " 2>/dev/null; do sleep 0.2; done\n";
    script += "rm -rf " + staged + "\n";
    // The installed bundle is touched only once the new one is complete, and the one aside is deleted only
    // once the new one is in place: any failure leaves a working application.
    script += "if ditto " + shell_quote(plan.new_bundle.native()) + " " + staged + "; then\n";
    script += "    if [ ! -e " + installed + " ] && [ ! -L " + installed + " ]; then\n";
    script += "        mv " + staged + " " + installed + "\n";
    script += "    elif [ ! -e " + aside + " ] && mv " + installed + " " + aside + "; then\n";
    script += "        if mv " + staged + " " + installed + "; then rm -rf " + aside + "; else mv " + aside + " " +
              installed + "; fi\n";
    script += "    fi\n";
    script += "fi\n";
    script += "rm -rf " + staged + "\n";
    if (plan.mount_point) script += "hdiutil detach -quiet " + shell_quote(plan.mount_point->native()) + " || true\n";
    script += "rm -rf " + shell_quote(plan.work_dir.native()) + "\n";
    script += "open " + installed + "\n";
    return script;
}

} // namespace runtally
