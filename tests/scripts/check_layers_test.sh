#!/bin/sh
# The layering check on a small tree of its own: one include of each forbidden kind and the
# allowed ones. It must fail and name exactly the forbidden lines, as file:line.
check=$1
tree=$(mktemp -d) || exit 2
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/src/program/game" "$tree/src/pc98" "$tree/src/binding"
printf '#include "gfx/draw.h"\n#include "pc98/machine.h"\n' > "$tree/src/program/game/a.cpp"
printf '#include <cstdio>\n  #  include "host/frame.h"\n' > "$tree/src/program/game/b.h"
printf '#include "pc98/pit.h"\n#include "machine/services.h"\n' > "$tree/src/pc98/c.cpp"
printf '#include "binding/services_bind.h"\n#include "pc98/machine.h"\n#include "machine/services.h"\n#include "gfx/lio.h"\n' \
    > "$tree/src/binding/d.cpp"
out=$(sh "$check" "$tree")
status=$?
expected='src/binding/d.cpp:4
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
sh "$check" "$tree" || { echo "a clean tree failed"; exit 1; }
