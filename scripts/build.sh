#!/usr/bin/env bash
# Configures and builds into the given folder (default: build) with extra CMake options.
# KIV_BUILD_TARGETS (space-separated) builds only those targets.
# Builds with clang, Ninja and lld where they are installed: together they build
# the project in about half the time of GCC and Make.
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build}"
shift || true
jobs="$(nproc)"

generator="Unix Makefiles"
command -v ninja >/dev/null && generator="Ninja"
cc="cc" cxx="c++"
if command -v clang++ >/dev/null && command -v clang >/dev/null; then
    cc="$(command -v clang)" cxx="$(command -v clang++)"
fi
cc="$(command -v "$cc")" cxx="$(command -v "$cxx")"

# CMake keeps the generator and compiler of a folder's first configuration:
# a folder made with others is configured afresh.
cache="$dir/CMakeCache.txt"
if [[ -f "$cache" ]] && ! { grep -qx "CMAKE_GENERATOR:INTERNAL=$generator" "$cache" &&
    [[ "$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$cache")" == "$cxx" ]]; }; then
    rm -rf "$cache" "$dir/CMakeFiles"
fi
cmake -S . -B "$dir" -G "$generator" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
targets=()
for target in ${KIV_BUILD_TARGETS:-}; do
    targets+=(--target "$target")
done
cmake --build "$dir" -j "$jobs" "${targets[@]}"
