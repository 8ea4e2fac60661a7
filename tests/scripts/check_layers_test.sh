#!/bin/sh
# The layering check on a small tree of its own: one include of each forbidden kind and the
# allowed ones. It must fail and name exactly the forbidden lines, as file:line.
check=$1
tree=$(mktemp -d) || exit 2
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/src/program/game" "$tree/src/pc98" "$tree/src/binding" "$tree/src/host/core" \
    "$tree/src/host/headless" "$tree/src/host/command_line"
printf '#include "gfx/draw.h"\n#include "pc98/machine.h"\n' > "$tree/src/program/game/a.cpp"
printf '#include <cstdio>\n  #  include "host/frame.h"\n' > "$tree/src/program/game/b.h"
printf '#include "pc98/pit.h"\n#include "machine/services.h"\n' > "$tree/src/pc98/c.cpp"
printf '#include "binding/services_bind.h"\n#include "pc98/machine.h"\n#include "machine/services.h"\n#include "gfx/lio.h"\n' \
    > "$tree/src/binding/d.cpp"
for f in window/sdl_window capture/capture headless/headless command_line/window_program \
         libretro/retro_keys web/page_options; do
    printf '#include "host/core/run.h"\n#include "host/%s.h"\n' $f > "$tree/src/host/core/$(basename $f).cpp"
done
printf '#include "host/core/run.h"\n#include "host/capture/capture.h"\n#include "host/web/page_options.h"\n' \
    > "$tree/src/host/headless/e.cpp"
printf '#include "host/headless/headless.h"\n#include "host/window/window.h"\n' \
    > "$tree/src/host/command_line/f.cpp"
out=$(sh "$check" "$tree")
status=$?
expected='src/binding/d.cpp:4
src/host/command_line/f.cpp:2
src/host/core/capture.cpp:2
src/host/core/headless.cpp:2
src/host/core/page_options.cpp:2
src/host/core/retro_keys.cpp:2
src/host/core/sdl_window.cpp:2
src/host/core/window_program.cpp:2
src/host/headless/e.cpp:3
src/pc98/c.cpp:2
src/program/game/a.cpp:2
src/program/game/b.h:2'
got=$(printf '%s\n' "$out" | cut -d: -f1,2 | sort)
if [ "$status" -ne 1 ] || [ "$got" != "$expected" ]; then
    printf 'status %s, named:\n%s\nexpected status 1 and:\n%s\n' "$status" "$got" "$expected"
    exit 1
fi
# And a clean tree passes.
rm "$tree/src/program/game/a.cpp" "$tree/src/program/game/b.h" "$tree/src/pc98/c.cpp" "$tree/src/binding/d.cpp"
rm "$tree/src/host/core/"*.cpp "$tree/src/host/headless/e.cpp" "$tree/src/host/command_line/f.cpp"
sh "$check" "$tree" || { echo "a clean tree failed"; exit 1; }
