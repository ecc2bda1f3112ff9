#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite three ways:
# normally, under AddressSanitizer and UndefinedBehaviorSanitizer, and the
# engine's threaded tests under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

cores="$(nproc)"
# Most tests spend more than half their time waiting (on timers, sockets, the
# encoder's threads): twice as many tests as cores keep the cores busy.
test_jobs=$((2 * cores))

phase_start=$SECONDS
phase_done() {
    echo "== $1: $((SECONDS - phase_start)) s"
    phase_start=$SECONDS
}

run_suite() {
    local dir="$1"
    shift
    bash scripts/build.sh "$dir" "$@"
    phase_done "build $dir"
    # Tests that use the credential store need a session bus and an unlocked keyring.
    dbus-run-session -- bash scripts/with-keyring.sh \
        ctest --test-dir "$dir" --output-on-failure -j "$test_jobs"
    phase_done "tests $dir"
}

run_suite build
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:halt_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
run_suite build-asan -DKIV_SANITIZE=ON -DKIV_BUILD_BENCH=OFF
unset ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS
bash scripts/test-tsan.sh
phase_done "thread sanitizer"
