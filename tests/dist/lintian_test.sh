#!/usr/bin/env bash
# The Debian packages CPack builds, as lintian checks them: no error and no warning.
set -euo pipefail
build=$1
command -v lintian >/dev/null || { echo "lintian: not installed"; exit 77; }
command -v dpkg-shlibdeps >/dev/null || { echo "lintian: no dpkg-shlibdeps (dpkg-dev)"; exit 77; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
. "$(dirname "$0")/common.sh"
make_packages "$build" "$out"
status=0
lintian --fail-on error,warning --tag-display-limit 0 "$out"/*.deb 2>&1 |
    grep -v "running with root privileges" || status=${PIPESTATUS[0]}
[ "$status" -eq 0 ] || { echo "lintian: errors or warnings above" >&2; exit 1; }
echo "lintian: $(cd "$out" && ls ./*.deb | tr '\n' ' ')clean"
