#!/bin/sh
# Every variable of the DOS program (namespace prog) in a binary lies in its state section,
# which save states copy whole (src/program_state.ld): a variable the linker put elsewhere
# would be left out of every state. Prints each one that is not there.
set -eu
binary="$1"
section=$(readelf -SW "$binary" | sed -n 's/.*\] \.seisenda_program_state *[A-Z]* *\([0-9a-f]*\) [0-9a-f]* \([0-9a-f]*\).*/\1 \2/p')
[ -n "$section" ] || { echo "$binary: no .seisenda_program_state section"; exit 1; }
set -- $section
start=$((0x$1)); end=$((0x$1 + 0x$2))
bad=0
nm "$binary" | awk '$2 ~ /^[bBdD]$/ && $3 ~ /^_Z+N4prog/ { print $1, $3 }' > /tmp/seisenda-prog-vars.$$
count=0
while read -r address name; do
    count=$((count + 1))
    a=$((0x$address))
    if [ "$a" -lt "$start" ] || [ "$a" -ge "$end" ]; then
        echo "$name at $address is outside the program's state section"
        bad=1
    fi
done < /tmp/seisenda-prog-vars.$$
rm -f /tmp/seisenda-prog-vars.$$
[ "$count" -gt 0 ] || { echo "$binary: no variable of the program found"; exit 1; }
exit $bad
