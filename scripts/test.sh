#!/usr/bin/env bash
# Builds seisenda and its tests (installing what is missing) and runs them: first the plain
# build, then the page (the portable core's tests under node, the page in Chromium against
# the plain build), then the AddressSanitizer + UndefinedBehaviorSanitizer build, then the
# Windows build (mingw-w64) with its tests under wine64.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh --with-web-tests
jobs=$(nproc)
cmake --preset default
cmake --build --preset default -j "$jobs"
ctest --preset default -j "$jobs"
scripts/web_test.sh
cmake --preset asan
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"
cmake --preset windows
cmake --build --preset windows -j "$jobs"
ctest --preset windows -j "$jobs"
