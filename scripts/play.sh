#!/usr/bin/env bash
# Builds seisenda (installing what is missing) and plays it in a window.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target seisenda
exec build/seisenda "$@"
