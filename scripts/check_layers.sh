#!/bin/sh
# The three halves of the tree may not see each other but through the binding. Prints every
# include that crosses a layer as file:line and fails; checks the tree at $1 (default: here).
#   src/program  the DOS program: never the machine, the hosts or the binding
#   src/pc98     the machine: never the program, the binding or the hosts
#   src/binding  the machine and the program's services header, nothing else of the program
# and the host's folders over its core:
#   src/host/core      what every host builds on: nothing of the hosts' own folders
#   src/host/headless  the headless runner: never the window or the page
#   src/host/command_line  the command line: never the window or the page
cd "${1:-$(dirname "$0")/..}" || exit 2
inc='^[[:space:]]*#[[:space:]]*include[[:space:]]*"'
bad=$(
    grep -rnE "$inc(pc98|host|binding)/" src/program
    grep -rnE "$inc(game|gfx|text|machine|dos|binding|host)/" src/pc98
    grep -rnE "$inc" src/binding | grep -vE ':[0-9]+:[^"]*"(pc98/|binding/|machine/services\.h")'
    for d in core headless command_line; do
        [ -d src/host/$d ] || continue
        case $d in
            core) hosts='window|web|capture|headless|command_line|libretro' ;;
            *) hosts='window|web' ;;
        esac
        grep -rnE "${inc}host/($hosts)/" src/host/$d
    done
)
[ -z "$bad" ] && exit 0
printf '%s\n' "$bad" | sed 's/$/    <- this include crosses a layer/'
exit 1
