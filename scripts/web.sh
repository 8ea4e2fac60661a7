#!/usr/bin/env bash
# Builds the page (installing what is missing: Debian's emscripten) and serves it on
# http://localhost:8000, or on the port that --port names. build-web/site/ is the whole page:
# any static web server can serve a copy of it.
set -euo pipefail
usage="usage: scripts/web.sh [--port N]   (builds the page and serves it on localhost:N, \
default 8000)"
port=8000
while [ $# -gt 0 ]; do
    case "$1" in
        -h | --help) echo "$usage"; exit 0 ;;
        --port) [ $# -ge 2 ] || { echo "scripts/web.sh: --port needs a number" >&2; exit 2; }
                port="$2"; shift 2 ;;
        --port=*) port="${1#--port=}"; shift ;;
        *) echo "scripts/web.sh: unknown argument '$1'" >&2; echo "$usage" >&2; exit 2 ;;
    esac
done
if ! [[ "$port" =~ ^[0-9]{1,5}$ ]] || [ "$port" -lt 1 ] || [ "$port" -gt 65535 ]; then
    echo "scripts/web.sh: --port takes a number from 1 to 65535, not '$port'" >&2
    exit 2
fi
cd "$(dirname "$0")/.."

# The server: one line for a port it cannot take, and "playing at" only once it has it.
serve() {
    python3 - "$port" "$1" "$2" <<'EOF'
import errno, functools, http.server, sys
port, site, check = int(sys.argv[1]), sys.argv[2], sys.argv[3] == "check"
try:
    server = http.server.ThreadingHTTPServer(
        ("127.0.0.1", port),
        functools.partial(http.server.SimpleHTTPRequestHandler, directory=site))
except OSError as e:
    why = "is in use" if e.errno == errno.EADDRINUSE else f"cannot be served ({e.strerror})"
    print(f"scripts/web.sh: port {port} {why}; --port N serves on another", file=sys.stderr)
    sys.exit(1)
if check:
    sys.exit(0)
print(f"seisenda: playing at http://localhost:{port}/ (Ctrl+C ends the server)", flush=True)
try:
    server.serve_forever()
except KeyboardInterrupt:
    pass
EOF
}

# A busy port is said before the build, not after it.
command -v python3 >/dev/null && { serve build-web/site check || exit 1; }
scripts/deps.sh --with-web
cmake --preset web >/dev/null
cmake --build --preset web --target seisenda_page seisenda_site
serve build-web/site serve
