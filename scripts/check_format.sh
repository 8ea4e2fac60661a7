#!/bin/sh
# Checks that the C++ sources follow .clang-format: prints each file that clang-format would
# change and fails. With --fix, rewrites them instead. Comment lines past 100 columns, which
# clang-format leaves as they are (comments are not rewrapped), are named by file:line and fail
# too; those --fix cannot mend.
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
# Columns are characters: a UTF-8 locale makes grep's '.' one character, not one byte.
long=$(LC_ALL=C.UTF-8 grep -nE '^.{101}' $files | grep -E '^[^:]+:[0-9]+:[[:space:]]*//')
if [ -n "$long" ]; then
    echo "$long" | sed -E 's/^([^:]+:[0-9]+):.*/\1: a comment line past 100 columns/'
    bad=1
fi
exit $bad
