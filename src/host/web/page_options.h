// What a page's address sets: the machine options that make sense in a browser, from the
// query (?clock=2.0&speed=2&mute=1&epoch=N), and the pilot for demos and speed runs.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "host/options.h"

namespace host {

struct PageOptions {
    Options run;        // clock, speed, epoch, mute, pilot, max_seconds
    bool fast = false;  // on virtual time as fast as the page can go (a speed run), not paced
};

// Reads the query's name=value pairs (already percent-decoded) into `out`. Returns a message
// for the first bad value ("speed: expected a number from 0.01 to 1000, not 'x'") and an
// empty string when all is well. Names the page does not know are left alone, as an address
// may carry other people's parameters.
std::string parse_page_options(const std::vector<std::pair<std::string, std::string>>& query,
                               PageOptions& out);

}  // namespace host
