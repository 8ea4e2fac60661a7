#!/bin/sh
# The three halves of the tree may not see each other but through the binding. Prints every
# include that crosses a layer as file:line and fails; checks the tree at $1 (default: here).
#   src/program  the DOS program: never the machine, the hosts or the binding
#   src/pc98     the machine: never the program, the binding or the hosts
#   src/binding  the machine and the program's services header, nothing else of the program
cd "${1:-$(dirname "$0")/..}" || exit 2
inc='^[[:space:]]*#[[:space:]]*include[[:space:]]*"'
bad=$(
    grep -rnE "$inc(pc98|host|binding)/" src/program
    grep -rnE "$inc(game|gfx|text|machine|dos|binding|host)/" src/pc98
    grep -rnE "$inc" src/binding | grep -vE ':[0-9]+:[^"]*"(pc98/|binding/|machine/services\.h")'
)
[ -z "$bad" ] && exit 0
printf '%s\n' "$bad" | sed 's/$/    <- this include crosses a layer/'
exit 1
