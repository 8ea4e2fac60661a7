#!/usr/bin/env bash
# Builds the page (installing what is missing: Debian's emscripten) and serves it on
# http://localhost:8000, or on the port given. build-web/site/ is the whole page: any static
# web server can serve a copy of it.
set -euo pipefail
cd "$(dirname "$0")/.."
port="${1:-8000}"
scripts/deps.sh --with-web
cmake --preset web >/dev/null
cmake --build --preset web --target seisenda_page seisenda_site
echo "seisenda: playing at http://localhost:$port/ (Ctrl+C ends the server)"
cd build-web/site
exec python3 -m http.server "$port" --bind 127.0.0.1
