#!/usr/bin/env bash
# Builds seisenda (installing only what building and playing need) and plays it in a window.
# It builds in the repository but runs in the folder it was started from, so screenshots and
# recordings land there; every option is passed on to the program (scripts/play.sh --scale fit).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
"$repo/scripts/deps.sh" --play
(cd "$repo" && cmake --preset play >/dev/null && cmake --build --preset play --target seisenda)
exec "$repo/build-play/seisenda" "$@"
