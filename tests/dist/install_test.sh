#!/usr/bin/env bash
# cmake --install into a fresh prefix: the program runs from there, and the desktop entry,
# the icons at every size, the metainfo and the man page are where desktops look for them.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "install: $*" >&2; exit 1; }
"$prefix/bin/seisenda" --version | grep -qx "seisenda [0-9.]*" || fail "bin/seisenda --version"
# A run with a window starts the installed window program, which finds no display here.
status=0
said=$(env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$prefix/bin/seisenda" 2>&1) || status=$?
[ "$status" -eq 1 ] && [ "$said" = "seisenda: no display (DISPLAY is not set); use --headless to run without a window" ] ||
    fail "bin/seisenda did not start the window program: $status $said"
# A build with capture installs its module, and the installed program finds it there.
if [ -n "$(find "$prefix" -name seisenda-capture.so)" ]; then
    status=0
    "$prefix/bin/seisenda" --headless --pilot --max-seconds 1 --wav "$prefix/run.wav" || status=$?
    [ "$status" -eq 124 ] && [ -s "$prefix/run.wav" ] || fail "no WAV from the installed program"
fi
desktop=$prefix/share/applications/seisenda.desktop
[ -f "$desktop" ] || fail "no desktop entry"
grep -qx "Categories=Game;ArcadeGame;" "$desktop" || fail "the desktop entry is not a game"
grep -qx "Icon=seisenda" "$desktop" || fail "the desktop entry names another icon"
[ -f "$prefix/share/metainfo/seisenda.metainfo.xml" ] || fail "no metainfo"

# Each icon a PNG of its size: the width and height in the IHDR chunk, bytes 16-23.
for size in 16 22 24 32 48 64 128 256; do
    icon=$prefix/share/icons/hicolor/${size}x${size}/apps/seisenda.png
    [ -f "$icon" ] || fail "no ${size}px icon"
    header=$(od -An -tx1 -N24 "$icon" | tr -d ' \n')
    [ "${header:0:16}" = 89504e470d0a1a0a ] || fail "$icon is no PNG"
    [ $((16#${header:32:8})) -eq "$size" ] && [ $((16#${header:40:8})) -eq "$size" ] ||
        fail "$icon is not ${size}x${size}"
done

if command -v help2man >/dev/null; then
    man=$prefix/share/man/man6/seisenda.6
    [ -f "$man" ] || fail "no man page"
    for word in '\-\-scale' '\-\-volume' XDG_CONFIG_HOME '.SH ENVIRONMENT'; do
        grep -qF -- "$word" "$man" || fail "the man page lacks $word"
    done
fi
echo "install: all in place under $prefix"
