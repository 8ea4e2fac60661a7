#!/usr/bin/env bash
# The Debian packages: CPack builds the game's and the capture module's. The game's depends
# on the libraries its programs link and on no FFmpeg or libsndfile; unpacked alone into an
# empty root (dpkg -x) it plays from /usr/games and says that capture is not there, and with
# the capture package unpacked beside it both programs capture.
set -euo pipefail
build=$1
command -v dpkg-shlibdeps >/dev/null || { echo "deb: no dpkg-shlibdeps (dpkg-dev)"; exit 77; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() { echo "deb: $*" >&2; exit 1; }
. "$(dirname "$0")/common.sh"
make_packages "$build" "$out"
game=$(ls "$out"/seisenda_*.deb)
version=$(dpkg-deb -f "$game" Version)

depends=$(dpkg-deb -f "$game" Depends)
echo "seisenda Depends: $depends"
for lib in libsdl2-2.0-0 libpng16-16 libc6 libstdc++6; do
    grep -q "\b$lib\b" <<<"$depends" || fail "no dependency on $lib"
done
for lib in libav libsw libsndfile; do
    ! grep -q "\b$lib" <<<"$depends" || fail "the game depends on $lib"
done
[ "$(dpkg-deb -f "$game" Section)" = games ] || fail "not in section games"
grep -qF "<url type=\"homepage\">$(dpkg-deb -f "$game" Homepage)</url>" \
    "$build/dist/seisenda.metainfo.xml" || fail "the package's homepage is not the metainfo's"
# The changelog's latest entry is this version.
dpkg-deb --fsys-tarfile "$game" | tar -xO ./usr/share/doc/seisenda/changelog.gz | gzip -d |
    head -1 | grep -q "^seisenda ($version) " || fail "the changelog's latest entry is not $version"

root=$out/root
dpkg -x "$game" "$root"
games=$root/usr/games
"$games/seisenda" --version | grep -qx "seisenda $version" || fail "seisenda --version"
[ -z "$(find "$root" -name 'seisenda-capture*')" ] || fail "the game's package holds capture"
# No FFmpeg anywhere in what the game's programs load. (libsndfile may be there: SDL's sound
# loads PulseAudio's library, which links it.)
window=$(find "$root/usr/lib" -name seisenda-window)
[ -n "$window" ] || fail "no window program"
for program in "$games/seisenda" "$window"; do
    loaded=$(ldd "$program")
    ! grep -E "lib(av|sw)[a-z]*\.so" <<<"$loaded" || fail "$program loads FFmpeg"
done
status=0
said=$(env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$games/seisenda" 2>&1) || status=$?
[ "$status" -eq 1 ] && grep -q "^seisenda: no display" <<<"$said" ||
    fail "/usr/games/seisenda did not start the window program: $status $said"
status=0
said=$("$games/seisenda" --headless --max-seconds 1 --wav "$out/none.wav" 2>&1) || status=$?
[ "$status" -eq 2 ] && grep -q "capture module cannot be loaded" <<<"$said" ||
    fail "a capture without its package: $status $said"
[ -f "$root/usr/share/applications/seisenda.desktop" ] || fail "no desktop entry"
[ -f "$root/usr/share/icons/hicolor/256x256/apps/seisenda.png" ] || fail "no icon"

capture=$(ls "$out"/seisenda-capture_*.deb 2>/dev/null) || {
    echo "deb: $(basename "$game") plays from a dpkg -x root (a build without capture)"; exit 0; }
depends=$(dpkg-deb -f "$capture" Depends)
echo "seisenda-capture Depends: $depends"
grep -q "^seisenda (= $version)" <<<"$depends" || fail "capture does not depend on this game"
for lib in libsndfile1 libavcodec[0-9]*; do
    grep -q "\b$lib\b" <<<"$depends" || fail "no dependency on $lib"
done
grep -qx "seisenda-capture" <<<"$(dpkg-deb -f "$game" Suggests)" || fail "the game suggests no capture"
dpkg -x "$capture" "$root"
[ -f "$root/usr/share/doc/seisenda-capture/copyright" ] || fail "capture has no copyright"
captures_a_wav "$out" unpacked "$games/seisenda" "$window"
echo "deb: $(basename "$game") and $(basename "$capture") run from a dpkg -x root"
