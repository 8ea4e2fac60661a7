#!/bin/sh
# Checks that the C++ sources follow .clang-format: prints each file that clang-format would
# change and fails. With --fix, rewrites them instead.
cd "$(dirname "$0")/.." || exit 2
files=$(git ls-files 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'fuzz/*.cpp' \
    'tools/*.cpp')
if [ "$1" = "--fix" ]; then
    clang-format -i $files
    exit
fi
bad=0
for f in $files; do
    if ! clang-format --dry-run --Werror "$f" 2>/dev/null; then
        echo "$f: not formatted (clang-format -i $f)"
        bad=1
    fi
done
exit $bad
