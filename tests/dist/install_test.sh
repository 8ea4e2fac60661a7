#!/usr/bin/env bash
# cmake --install into a fresh prefix: the program runs from there, finds its window program
# and its capture module in the game's own folder, and the desktop entry, the icons at every
# size, the metainfo, the man page and the copyright are where desktops and man look for them.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "install: $*" >&2; exit 1; }
. "$(dirname "$0")/common.sh"
"$prefix/bin/seisenda" --version | grep -qx "seisenda [0-9.]*" || fail "bin/seisenda --version"
[ -z "$(find "$prefix/bin" -name 'seisenda-*')" ] || fail "more than seisenda in bin/"
private=$(dirname "$(find "$prefix/lib" -name seisenda-window)")
[ "$(basename "$private")" = seisenda ] || fail "no window program in the game's own folder"
# A run with a window starts the installed window program, which finds no display here.
status=0
said=$(env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$prefix/bin/seisenda" 2>&1) || status=$?
[ "$status" -eq 1 ] && [ "$said" = "seisenda: no display (DISPLAY is not set); use --headless to run without a window" ] ||
    fail "bin/seisenda did not start the window program: $status $said"
# A build with capture installs its module beside the window program, and both programs find
# it there.
if [ -f "$private/seisenda-capture.so" ]; then
    captures_a_wav "$prefix" installed "$prefix/bin/seisenda" "$private/seisenda-window"
fi
desktop=$prefix/share/applications/seisenda.desktop
[ -f "$desktop" ] || fail "no desktop entry"
grep -qx "Categories=Game;ArcadeGame;" "$desktop" || fail "the desktop entry is not a game"
grep -qx "Icon=seisenda" "$desktop" || fail "the desktop entry names another icon"
[ -f "$prefix/share/metainfo/seisenda.metainfo.xml" ] || fail "no metainfo"
grep -q "Expat" "$prefix/share/doc/seisenda/copyright" || fail "no copyright"
zcat "$prefix/share/doc/seisenda/changelog.gz" | head -1 | grep -q "^seisenda (" || fail "no changelog"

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
    man=$prefix/share/man/man6/seisenda.6.gz
    [ -f "$man" ] || fail "no gzipped man page"
    text=$(zcat "$man")
    for word in '\-\-scale' '\-\-volume' '\-\-capture\-scale' XDG_CONFIG_HOME '.SH ENVIRONMENT' \
        '.SH "SCRIPT FORMAT"' '.SH EXAMPLES' '.SH "EXIT STATUS"' '.SH COPYRIGHT'; do
        grep -qF -- "$word" <<<"$text" || fail "the man page lacks $word"
    done
    # The exit statuses are a section of their own, not a paragraph of another.
    awk '/^\.SH/ { section = $0 } /^The program.s own/ { print section }' <<<"$text" |
        grep -qx '.SH "EXIT STATUS"' || fail "the exit statuses are not in their own section"
fi

# Under /usr and /usr/local the program goes in games/, as Debian and the FHS want; under any
# other prefix in bin/, where a PATH looks. The game's own folder is the same either way.
for case in /usr:games /usr/local:games /opt/seisenda:bin; do
    at=${case%%:*} folder=${case##*:}
    root=$prefix/root${at//\//-}
    DESTDIR=$root cmake --install "$build" --prefix "$at" >/dev/null
    [ -x "$root$at/$folder/seisenda" ] || fail "no $at/$folder/seisenda"
    [ -x "$root$at/${private#"$prefix"/}/seisenda-window" ] || fail "no window program under $at"
done
echo "install: all in place under $prefix"
