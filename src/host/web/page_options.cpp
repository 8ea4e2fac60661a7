/*
 * Goes through the address's pairs once, in order, trying the page's own switch first and then the
 * option table; a name neither knows becomes a line in `out.unknown`, not an error.
 */
#include "host/web/page_options.h"

#include "host/base/message_text.h"

namespace host {

std::string parse_page_options(const std::vector<std::pair<std::string, std::string>>& query,
                               PageOptions& out) {
    // Matched by hand below, so it is handed to nearest_option beside the table's names.
    static constexpr std::string_view kPageOwn[] = {"fast"};
    for (const auto& [name, value] : query) {
        std::optional<std::string> error;
        if (name == "fast") {
            auto on = value.empty() ? std::optional<bool>(true) : parse_truth(value);
            if (on) out.fast = *on;
            else error = expected(kTruthValues, value);
        } else if (const OptionSpec* spec = find_option(name, kPageQuery)) {
            error = set_option(*spec, out.run, value);
        } else {
            if (name.empty()) continue;  // "?&" or a lone "="
            std::string near = nearest_option(name, kPageQuery, kPageOwn);
            out.unknown.push_back("the address's '" + shown(name) + "' is no option of the page" +
                                  (near.empty() ? "" : " (did you mean '" + near + "'?)") +
                                  "; it is left alone");
        }
        // The first bad value ends the reading: earlier pairs have already changed `out`, later
        // ones are not looked at.
        if (error) return name + ": " + *error;
    }
    return {};
}

}  // namespace host
