#!/usr/bin/env bash
# Builds seisenda (installing only what building and playing need) and plays it in a window.
# It builds in the repository but runs in the folder it was started from, so screenshots and
# recordings land there; every option is passed on to the program (scripts/play.sh --scale fit).
# Capture (--wav, --capture) is built when libsndfile's and FFmpeg's development files are
# installed (scripts/deps.sh installs them, scripts/deps.sh --play does not).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
"$repo/scripts/deps.sh" --play
capture=OFF
pkg-config --exists sndfile libavformat libavcodec libswscale libavutil 2>/dev/null && capture=ON
cache=$repo/build-play/CMakeCache.txt
if [ "$capture" = OFF ] && ! grep -qx "SEISENDA_CAPTURE:BOOL=OFF" "$cache" 2>/dev/null; then
    echo "seisenda: building without capture (--wav, --capture): it needs libsndfile1-dev," \
         "libavformat-dev, libavcodec-dev and libswscale-dev (scripts/deps.sh installs them)" >&2
fi
(cd "$repo" && cmake --preset play -DSEISENDA_CAPTURE=$capture >/dev/null &&
    cmake --build --preset play --target seisenda)
exec "$repo/build-play/seisenda" "$@"
