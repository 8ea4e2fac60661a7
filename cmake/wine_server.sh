#!/bin/sh
# wine_server.sh start WINE64 | stop: the one wine server of a run of the tests, in the prefix
# the caller sets ($WINEPREFIX). A server with a delay (Debian's wineserver is -p0 unless told
# otherwise, as is one a program starts for itself when none is up; wine_run.sh asks -p30)
# begins to shut down a second after its last program ends: it sends its system processes
# (services, devices) away and, once the delay has passed, closes; one of -p0 closes at once,
# and a program that connects as it goes ends before it runs anything, with no word. So the
# run's first step ends any server that is up and starts one without an end (-p) with its
# system processes, and its last step ends it.
case "$1" in
    start)
        wineserver -k >/dev/null 2>&1
        wineserver -w
        # Its output away from the caller's, which waits for it to close (ctest does); and so
        # the system processes' (services, devices), which stay as long, started here by the
        # boot rather than by the first test, whose output they would keep open.
        wineserver -p >/dev/null 2>&1 </dev/null || exit 1
        exec setarch -R "$2" wineboot >/dev/null 2>&1 </dev/null  # as wine_run.sh
        ;;
    stop)
        wineserver -k >/dev/null 2>&1
        exec wineserver -w
        ;;
esac
echo "usage: wine_server.sh start WINE64 | stop" >&2
exit 2
