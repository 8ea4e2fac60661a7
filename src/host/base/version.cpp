/*
 * Returns the text the SEISENDA_VERSION macro gives at compile time.
 */
#include "host/base/version.h"

namespace host {

const char* version() { return SEISENDA_VERSION; }

}  // namespace host
