#!/bin/sh
# The layers of the tree may not see each other but downward. Prints every include that crosses
# a layer, and every include circle, as file:line and fails; checks the tree at $1 (default:
# here).
#   src/program  the DOS program: never the machine, the hosts or the binding
#   src/pc98     the machine: never the program, the binding or the hosts
#   src/binding  the machine and the program's services header, nothing else of the program
# and the host's rooms, lowest first, each including only itself and the rooms before it:
#   base media options script states run play capture session
# and the programs on top, each the rooms and the programs named for it below. A folder of
# src/host that is named nowhere here fails too, so that a new one is given its place.
cd "${1:-$(dirname "$0")/..}" || exit 2
inc='^[[:space:]]*#[[:space:]]*include[[:space:]]*"'
rooms='base media options script states run play capture session'
allowed() {  # the folders of src/host that files in src/host/$1 may include
    below=''
    for r in $rooms; do
        below="$below $r"
        [ "$r" = "$1" ] && { echo "$below"; return; }
    done
    case $1 in
        headless) echo "$rooms headless" ;;
        command_line) echo "$rooms headless command_line" ;;
        window) echo "$rooms headless window" ;;
        web) echo "$rooms web" ;;
        libretro) echo "$rooms libretro" ;;
        *) return 1 ;;
    esac
}
bad=$(
    grep -rnE "$inc(pc98|host|binding)/" src/program
    grep -rnE "$inc(game|gfx|text|machine|dos|binding|host)/" src/pc98
    grep -rnE "$inc" src/binding | grep -vE ':[0-9]+:[^"]*"(pc98/|binding/|machine/services\.h")'
    for dir in src/host/*/; do
        [ -d "$dir" ] || continue
        d=$(basename "$dir")
        if ! ok=$(allowed "$d"); then
            echo "$dir:0: a folder of the host that scripts/check_layers.sh does not place"
            continue
        fi
        pattern=$(echo $ok | tr ' ' '|')
        grep -rnE "${inc}host/" "$dir" | grep -vE ":[0-9]+:[^\"]*\"host/($pattern)/"
    done
    # Include circles: among headers anywhere, and in the host among its files, a source file
    # standing for its header (run.cpp including a header that includes run.h is a circle).
    # Each include is an edge; tsort reports the files of a loop the edges close, one a line.
    { grep -rnoE "${inc}(host|pc98|binding)/[^\"]+\"" src --include='*.h'
      grep -rnoE "${inc}host/[^\"]+\"" src/host --include='*.cpp'; } |
        sed -E 's#^src/([^:]+):[0-9]+:.*"([^"]+)"#\1 \2#; s#\.cpp #.h #' | awk '$1 != $2' |
        tsort 2>&1 >/dev/null | grep -v '^tsort: .*loop' | sed -E 's#^tsort: ##' |
        sort -u | sed -E 's#^(.*)$#src/\1:0: in an include circle#'
)
[ -z "$bad" ] && exit 0
printf '%s\n' "$bad" | sed '/:0: /!s/$/    <- this include crosses a layer/'
exit 1
