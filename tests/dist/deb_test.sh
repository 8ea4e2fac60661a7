#!/usr/bin/env bash
# The Debian package: CPack builds it, it depends on the libraries the program links, and
# unpacked into an empty root (dpkg -x) the program runs from there.
set -euo pipefail
build=$1
command -v dpkg-shlibdeps >/dev/null || { echo "deb: no dpkg-shlibdeps (dpkg-dev)"; exit 77; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cpack --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 ||
    { cat "$out/cpack.log" >&2; exit 1; }
deb=$(ls "$out"/seisenda_*.deb)

fail() { echo "deb: $*" >&2; exit 1; }
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for lib in libsdl2-2.0-0 libpng16-16 libc6 libstdc++6; do
    grep -q "\b$lib\b" <<<"$depends" || fail "no dependency on $lib"
done
[ "$(dpkg-deb -f "$deb" Section)" = games ] || fail "not in section games"

dpkg -x "$deb" "$out/root"
"$out/root/usr/bin/seisenda" --version | grep -qx "seisenda [0-9.]*" || fail "seisenda --version"
# Capture comes from the module the package puts beside the program's libraries, and the
# package depends on what the module links.
for lib in libsndfile1 libavcodec[0-9]*; do
    grep -q "\b$lib\b" <<<"$depends" || fail "no dependency on $lib"
done
status=0
"$out/root/usr/bin/seisenda" --headless --pilot --max-seconds 1 --wav "$out/run.wav" || status=$?
[ "$status" -eq 124 ] && [ -s "$out/run.wav" ] || fail "no WAV from the unpacked program ($status)"
[ -f "$out/root/usr/share/applications/seisenda.desktop" ] || fail "no desktop entry"
[ -f "$out/root/usr/share/icons/hicolor/256x256/apps/seisenda.png" ] || fail "no icon"
echo "deb: $(basename "$deb") runs from a dpkg -x root"
