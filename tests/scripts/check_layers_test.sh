#!/bin/sh
# The layering check on a small tree of its own: one include of each forbidden kind, a folder
# the check does not place, an include circle, and allowed includes. It must fail and name
# exactly the forbidden lines, as file:line (a folder or a circle as file:0).
check=$1
tree=$(mktemp -d) || exit 2
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/src/program/game" "$tree/src/pc98" "$tree/src/binding"
for d in base run session headless command_line window garden; do mkdir -p "$tree/src/host/$d"; done
printf '#include "gfx/draw.h"\n#include "pc98/machine.h"\n' > "$tree/src/program/game/a.cpp"
printf '#include <cstdio>\n  #  include "host/frame.h"\n' > "$tree/src/program/game/b.h"
printf '#include "pc98/pit.h"\n#include "machine/services.h"\n' > "$tree/src/pc98/c.cpp"
printf '#include "binding/services_bind.h"\n#include "pc98/machine.h"\n#include "machine/services.h"\n#include "gfx/lio.h"\n' \
    > "$tree/src/binding/d.cpp"
# A room may include the rooms below it, never one above it nor a program.
printf '#include "host/base/numbers.h"\n#include "host/run/pilot.h"\n#include "host/window/window.h"\n' \
    > "$tree/src/host/base/numbers.cpp"
printf '#include "host/base/numbers.h"\n#include "host/session/keeper.h"\n#include "host/libretro/retro_keys.h"\n' \
    > "$tree/src/host/run/run.cpp"
printf '#include "host/run/run.h"\n#include "host/headless/headless.h"\n' > "$tree/src/host/session/best_score.cpp"
printf '#include "host/session/best_score.h"\n#include "host/capture/capture.h"\n#include "host/web/page_options.h"\n' \
    > "$tree/src/host/headless/e.cpp"
printf '#include "host/headless/headless.h"\n#include "host/window/window.h"\n' \
    > "$tree/src/host/command_line/f.cpp"
printf '#include "host/run/run.h"\n' > "$tree/src/host/garden/g.cpp"
# A circle: the window's two headers include each other.
printf '#include "host/window/b.h"\n' > "$tree/src/host/window/a.h"
printf '#include "host/window/a.h"\n' > "$tree/src/host/window/b.h"
out=$(sh "$check" "$tree")
status=$?
expected='src/binding/d.cpp:4
src/host/base/numbers.cpp:2
src/host/base/numbers.cpp:3
src/host/command_line/f.cpp:2
src/host/garden/:0
src/host/headless/e.cpp:3
src/host/run/run.cpp:2
src/host/run/run.cpp:3
src/host/session/best_score.cpp:2
src/host/window/a.h:0
src/host/window/b.h:0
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
rm -r "$tree/src/host/garden" "$tree/src/host/window/b.h" "$tree/src/host/command_line/f.cpp" \
    "$tree/src/host/headless/e.cpp"
printf '#include "host/base/numbers.h"\n' > "$tree/src/host/run/run.cpp"
printf '#include "host/base/numbers.h"\n' > "$tree/src/host/base/numbers.cpp"
printf '#include "host/run/run.h"\n' > "$tree/src/host/session/best_score.cpp"
printf '#include "host/run/run.h"\n' > "$tree/src/host/window/a.h"
sh "$check" "$tree" || { echo "a clean tree failed"; exit 1; }
