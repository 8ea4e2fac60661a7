#!/usr/bin/env bash
# The metainfo's screenshots: each image it names is in dist/screenshots, a PNG of the size
# it states, and is the picture the game shows (a headless run's snap: the title screen, and
# a game the pilot plays). SEISENDA_UPDATE_SCREENSHOTS=1 writes them afresh.
set -euo pipefail
source_dir=$1 build=$2
metainfo=$build/dist/seisenda.metainfo.xml
shots=$source_dir/dist/screenshots
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() { echo "screenshots: $*" >&2; exit 1; }

grep -q "<project_license>MIT" "$metainfo" || fail "the metainfo names no MIT project licence"
grep -q '<url type="homepage">https://' "$metainfo" || fail "the metainfo names no homepage"

(cd "$out" &&
    printf 'epoch 0\n2.0 snap title.png\n2.1 quit\n' >title.txt &&
    printf 'epoch 0\n30.0 snap play.png\n30.1 quit\n' >play.txt &&
    { "$build/seisenda" --headless --script title.txt || [ $? -eq 124 ]; } &&
    { "$build/seisenda" --headless --pilot --script play.txt || [ $? -eq 124 ]; }) ||
    fail "the headless runs failed"
if [ "${SEISENDA_UPDATE_SCREENSHOTS:-}" = 1 ]; then
    cp "$out/title.png" "$out/play.png" "$shots/"
fi

count=0
while read -r width height url; do
    file=$shots/$(basename "$url")
    [ -f "$file" ] || fail "the metainfo names $url, which is not in dist/screenshots"
    header=$(od -An -tx1 -N24 "$file" | tr -d ' \n')
    [ "${header:0:16}" = 89504e470d0a1a0a ] || fail "$file is no PNG"
    [ $((16#${header:32:8})) -eq "$width" ] && [ $((16#${header:40:8})) -eq "$height" ] ||
        fail "$file is not ${width}x${height} as the metainfo says"
    cmp -s "$file" "$out/$(basename "$url")" ||
        fail "$file is not what the game shows now (SEISENDA_UPDATE_SCREENSHOTS=1 writes it)"
    count=$((count + 1))
done < <(sed -n 's|.*<image type="source" width="\([0-9]*\)" height="\([0-9]*\)">\(.*\)</image>.*|\1 \2 \3|p' "$metainfo")
[ "$count" -gt 0 ] || fail "the metainfo shows no screenshot"
echo "screenshots: $count, each the game's own picture"
