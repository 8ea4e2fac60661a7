# What the install and package tests share, sourced by each (captures_a_wav calls the test's
# own fail()).

# The Debian packages of the build folder $1, made by CPack in the folder $2; CPack's log goes
# to standard error when it fails.
make_packages() {
    cpack --config "$1/CPackConfig.cmake" -B "$2" >"$2/cpack.log" 2>&1 ||
        { cat "$2/cpack.log" >&2; return 1; }
}

# Each program after the first two arguments captures a second of the pilot's play as a WAV
# in the folder $1 (status 124 and a file with sound in it); otherwise fail() names the
# program, $2 saying where it runs from ("unpacked", "installed").
captures_a_wav() {
    local folder=$1 where=$2 program status
    shift 2
    for program in "$@"; do
        status=0
        rm -f "$folder/run.wav"
        "$program" --headless --pilot --max-seconds 1 --wav "$folder/run.wav" || status=$?
        [ "$status" -eq 124 ] && [ -s "$folder/run.wav" ] ||
            fail "no WAV from the $where $program ($status)"
    done
}
