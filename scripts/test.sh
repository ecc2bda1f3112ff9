#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite twice:
# once normally and once under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

jobs="$(nproc)"
run_suite() {
    local dir="$1"
    shift
    bash scripts/build.sh "$dir" "$@"
    # Tests that use the credential store need a session bus and an unlocked keyring.
    dbus-run-session -- bash scripts/with-keyring.sh \
        ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

run_suite build
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:halt_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
run_suite build-asan -DKIV_SANITIZE=ON -DKIV_BUILD_BENCH=OFF
