#include "host/web/page_options.h"

#include "host/numbers.h"

namespace host {

namespace {

// "1", "true", "yes" or nothing at all (?mute) switch a flag on; "0", "false", "no" off.
std::optional<bool> parse_flag(const std::string& v) {
    if (v.empty() || v == "1" || v == "true" || v == "yes") return true;
    if (v == "0" || v == "false" || v == "no") return false;
    return std::nullopt;
}

std::string bad(const std::string& name, const std::string& what, const std::string& value) {
    return name + ": " + what + ", not '" + value + "'";
}

}  // namespace

std::string parse_page_options(const std::vector<std::pair<std::string, std::string>>& query,
                               PageOptions& out) {
    for (const auto& [name, value] : query) {
        if (name == "clock") {
            auto c = parse_clock(value);
            if (!c) return bad(name, "expected 2.5 or 2.0", value);
            out.run.machine.clock = *c;
            out.run.clock_given = true;
        } else if (name == "speed") {
            auto v = parse_speed(value);
            if (!v) return bad(name, "expected a positive factor up to 1000", value);
            out.run.machine.speed = *v;
            out.run.speed_given = true;
        } else if (name == "epoch") {
            auto v = parse_integer(value);
            if (!v || *v < 0 || *v > kMaxEpoch)
                return bad(name, "expected whole seconds from 0 to 2147483647", value);
            out.run.epoch = *v;
        } else if (name == "max-seconds") {
            auto ns = parse_seconds(value);
            if (!ns || *ns <= 0) return bad(name, "expected a positive number of seconds", value);
            out.run.max_seconds = double(*ns) / 1e9;
        } else if (name == "mute" || name == "pilot" || name == "fast") {
            auto on = parse_flag(value);
            if (!on) return bad(name, "expected 1 or 0", value);
            (name == "mute" ? out.run.mute : name == "pilot" ? out.run.pilot : out.fast) = *on;
        }
    }
    return {};
}

}  // namespace host
