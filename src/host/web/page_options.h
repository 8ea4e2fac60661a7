// What a page's address sets: the machine options that make sense in a browser, from the
// query (?clock=2.0&speed=2&mute=1&epoch=N), and the pilot for demos and speed runs. The
// options and their values are those of the option table (host/options/options.h).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "host/options/options.h"

namespace host {

struct PageOptions {
    Options run;        // clock, speed, epoch, mute, pilot, max_ns
    bool fast = false;  // on virtual time as fast as the page can go (a speed run), not paced
    // One line for each parameter the page does not know: an address may carry other
    // people's parameters, so they are said (in the browser's console) and the game goes on.
    std::vector<std::string> unknown;
};

// Reads the query's name=value pairs (already percent-decoded) into `out`; a name given twice
// takes its last value, as on the command line. Returns a message for the first bad value
// ("speed: expected a factor from 0.01 to 1000, not 'x'") and an empty string when all is
// well.
std::string parse_page_options(const std::vector<std::pair<std::string, std::string>>& query,
                               PageOptions& out);

}  // namespace host
