#!/usr/bin/env bash
# Builds the engine and its thread-heavy tests with ThreadSanitizer into
# build-tsan and runs them. A data race or lock-order report in the project's
# own code fails its test (ThreadSanitizer's exit code 66); scripts/tsan.supp
# holds the reports that lie wholly inside system libraries.
# KIV_JOBS sets the tests' parallelism (default: twice the cores).
# --all also runs the tests listed in `pending` below (none at the moment):
# those that still show reports or run out of time under the sanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs="${KIV_JOBS:-$((2 * $(nproc)))}"
tests=(
    libkiv_test_output_rtmp libkiv_test_output_types
    libkiv_test_threads libkiv_test_signal libkiv_test_transition
    libkiv_test_source libkiv_test_source_audio libkiv_test_media_source
    libkiv_test_fader libkiv_test_hotkey libkiv_test_hotkey_x11
    libkiv_test_capture_sources libkiv_test_audio_devices libkiv_test_volmeter
    libkiv_test_output_record libkiv_test_shared_encode
)
pending=()
[[ "${1:-}" == "--all" ]] && tests+=("${pending[@]}")

KIV_BUILD_TARGETS="kiv-data ${tests[*]}" \
    bash scripts/build.sh build-tsan -DKIV_TSAN=ON -DKIV_BUILD_BENCH=OFF

export TSAN_OPTIONS="suppressions=$PWD/scripts/tsan.supp:second_deadlock_stack=1:history_size=4"
pattern="^($(IFS='|'; echo "${tests[*]}"))\$"
ctest --test-dir build-tsan -R "$pattern" -j "$jobs" --output-on-failure
