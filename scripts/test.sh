#!/usr/bin/env bash
# Builds everything and runs every test: the main build, then the engine and
# processor tests again under AddressSanitizer with UndefinedBehaviorSanitizer
# and under ThreadSanitizer (separate builds of the tests, not of the plug-in).
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/failures.sh"
bash "$ROOT/scripts/setup.sh"

configure "$BUILD_DIR"
cmake --build "$BUILD_DIR" -j "$JOBS"
status=0
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS" || { status=1; note_failures "main build" "$BUILD_DIR"; }

if [ "${RWK_SKIP_SANITIZERS:-0}" != "1" ]; then
    for san in address thread; do
        dir="$BUILD_DIR-$san"
        configure "$dir" -DRWK_SANITIZE="$san"
        cmake --build "$dir" -j "$JOBS"
        export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$ROOT/tests/processor/tsan.supp"
        export ASAN_OPTIONS="detect_leaks=1"
        export UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1"
        echo "== tests under the $san sanitizer"
        ctest --test-dir "$dir" --output-on-failure -j "$JOBS" || { status=1; note_failures "$san sanitizer" "$dir"; }
    done
fi

if [ "$status" -ne 0 ]; then
    report_failures
    echo "SOME TESTS FAILED"
else
    echo "ALL TESTS PASSED"
fi
exit "$status"
