#pragma once

namespace host {

// The release this binary was built from.
const char* version();

}  // namespace host
