# Sourced by the test script. CI keeps only the end of a run's output, so a
# failure reported in the middle of a long run is repeated at the end: which
# phase, which tests, and the last lines each of them printed.

FAILED_PHASES=()

# note_failures <phase name> <build dir>: remembers a phase whose CTest failed.
note_failures() {
    FAILED_PHASES+=("$1|$2")
}

# tail_of_test <LastTest.log> <test name>: the last lines of one test's output.
tail_of_test() {
    awk -v name="$2" '
        $0 ~ /^[0-9]+\/[0-9]+ Test: / { sub(/^[0-9]+\/[0-9]+ Test: /, ""); inside = ($0 == name); out = 0; next }
        inside && /^Output:$/ { out = 1; getline; next }
        inside && out && /^<end of output>$/ { out = 0; inside = 0; next }
        inside && out { print }
    ' "$1" | tail -n 60
}

report_failures() {
    [ "${#FAILED_PHASES[@]}" -eq 0 ] && return 0
    local entry phase dir log name
    echo
    echo "==== what failed, repeated from above"
    for entry in "${FAILED_PHASES[@]}"; do
        phase="${entry%%|*}"
        dir="${entry#*|}"
        log="$dir/Testing/Temporary/LastTest.log"
        echo "== $phase ($dir)"
        if [ ! -f "$dir/Testing/Temporary/LastTestsFailed.log" ]; then
            echo "   (CTest named no failed test: the build or CTest itself failed)"
            continue
        fi
        while IFS=: read -r _ name; do
            echo "-- $name: its last lines"
            [ -f "$log" ] && tail_of_test "$log" "$name"
        done < "$dir/Testing/Temporary/LastTestsFailed.log"
    done
}
