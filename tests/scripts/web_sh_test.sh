#!/bin/sh
# scripts/web.sh's command line on a copy of the script whose deps.sh only notes that it ran:
# one form (--port N), refused otherwise with status 2, and a port in use said in one line
# before anything is installed or built.
script=$1
tree=$(mktemp -d) || exit 2
holder=
trap '[ -n "$holder" ] && kill "$holder"; rm -rf "$tree"' EXIT
mkdir -p "$tree/scripts"
cp "$script" "$tree/scripts/web.sh"
printf '#!/bin/sh\necho ran > "%s/deps-ran"\nexit 1\n' "$tree" > "$tree/scripts/deps.sh"
chmod +x "$tree/scripts/web.sh" "$tree/scripts/deps.sh"

# A port held by a listener of the test's own, its number read once it listens.
python3 -c '
import socket, sys, time
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen()
open(sys.argv[1], "w").write(str(s.getsockname()[1])); time.sleep(600)' "$tree/busy.tmp" &
holder=$!
while [ ! -s "$tree/busy.tmp" ]; do
    kill -0 "$holder" 2>/dev/null || { echo "the port holder did not start"; exit 1; }
    sleep 0.05
done
busy=$(cat "$tree/busy.tmp")

fail=0
# A file matches a pattern, or "-" for an empty file.
matches() {
    if [ "$2" = - ]; then [ ! -s "$1" ]; else grep -qE -e "$2" "$1"; fi
}
# expect STATUS STDOUT-PATTERN STDERR-PATTERN DEPS(ran|not) -- ARGS...
expect() {
    status=$1 out_pattern=$2 err_pattern=$3 deps=$4
    shift 5
    rm -f "$tree/deps-ran"
    "$tree/scripts/web.sh" "$@" > "$tree/out" 2> "$tree/err"
    got=$?
    ran=not; [ -e "$tree/deps-ran" ] && ran=ran
    lines=$(wc -l < "$tree/err")
    if [ "$got" != "$status" ] || ! matches "$tree/out" "$out_pattern" ||
        ! matches "$tree/err" "$err_pattern" || [ "$ran" != "$deps" ]; then
        echo "web.sh $*: status $got (wanted $status), deps $ran (wanted $deps)"
        echo "  stdout: $(cat "$tree/out")"; echo "  stderr: $(cat "$tree/err")"
        fail=1
    elif [ "$status" != 0 ] && [ "$deps" = not ] && [ "$lines" -gt 2 ]; then
        echo "web.sh $*: $lines lines on stderr"; cat "$tree/err"; fail=1
    fi
}
expect 1 - "^scripts/web.sh: port $busy is in use" not -- --port "$busy"
expect 1 - "^scripts/web.sh: port $busy is in use" not -- "--port=$busy"
expect 0 'web.sh \[--port N\]' - not -- --help
expect 2 - "unknown argument '8000'" not -- 8000
expect 2 - '--port needs a number' not -- --port
for bad in x 0 65536 -1 ''; do
    expect 2 - "--port takes a number from 1 to 65535, not '$bad'" not -- --port "$bad"
done
# A free port goes on to install and build (here the stand-in for deps.sh, which fails).
kill "$holder"; wait "$holder" 2>/dev/null; holder=
expect 1 - - ran -- --port "$busy"
exit $fail
