#!/bin/sh
# wine_run.sh WINE64 PROGRAM ARGS...: runs a Windows program of the build under wine64, in
# the prefix the caller sets ($WINEPREFIX). A wine server left from the last program may be
# on its way out as the next one starts, which then fails before it runs anything; so the
# server is first asked to stay for 30 s after its last program (one already up keeps its
# own time and says so), and it goes by itself after that. A run of the tests has a server
# of its own instead, from its first step to its last (wine_server.sh).
#
# The program runs without address space randomisation (setarch -R, inherited by the programs
# it starts): with it, now and then a mapping of the kernel's lands where Wine puts the shared
# user data (0x7ffe0000), and the program ends at once with status 1 before it runs anything
# ("failed to map the shared user data: c0000018", shown only with WINEDEBUG's err channel).
wine="$1"
shift
wineserver -p30 >/dev/null 2>&1
exec setarch -R "$wine" "$@"
