#!/usr/bin/env bash
# The page's tests: the portable core's unit tests built with emscripten and run under node,
# then the page in Debian's Chromium (headless) against the plain build's headless runner,
# which must be built already (build/seisenda). Screenshots of the title, play and the
# farewell land in build-web/page-shots/.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
cmake --preset web
cmake --build --preset web -j "$jobs"
ctest --preset web -j "$jobs"
(cd tests/web && npm ci --no-audit --no-fund --loglevel=error)
SEISENDA_SITE=build-web/site SEISENDA_BINARY=build/seisenda SEISENDA_SHOTS=build-web/page-shots \
    node --test tests/web/page.test.mjs
