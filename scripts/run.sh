#!/usr/bin/env bash
# Installs what is missing, builds the program (not the tests) when its sources changed
# and starts KIV Studio from the build tree. The run keeps its own configuration in .run/
# inside the checkout, and records into .run/videos.
# KIV_RTMP_ADDRESS (host:port) sets where the stand-in's activities push their stream;
# by default 127.0.0.1:1935, or a free port when 1935 is taken.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

state="$PWD/.run"
mkdir -p "$state/config" "$state/data"
export XDG_CONFIG_HOME="$state/config"
export XDG_DATA_HOME="$state/data"
# The default recording folder is the videos folder the user-dirs file names.
mkdir -p "$state/videos"
[[ -f "$state/config/user-dirs.dirs" ]] ||
    echo "XDG_VIDEOS_DIR=\"$state/videos\"" > "$state/config/user-dirs.dirs"

# The system's interpreter (Debian package python3) runs the stand-in and helpers: a version
# manager's shim first on PATH can take seconds to start.
KIV_PYTHON=/usr/bin/python3
[[ -x "$KIV_PYTHON" ]] || KIV_PYTHON=python3

# 1935 when nothing listens there (asked without starting Python), else a free port.
rtmp_port=1935
if (exec 3<>/dev/tcp/127.0.0.1/1935) 2>/dev/null; then
    rtmp_port="$("$KIV_PYTHON" tools/free-port.py 0)"
fi
rtmp="${KIV_RTMP_ADDRESS:-127.0.0.1:$rtmp_port}"

# The stand-in starts while the program builds.
standin=false
if [[ -x tools/start-platform.sh ]]; then
    source tools/start-platform.sh
    kiv_standin_start "$state" "$rtmp"
    standin=true
fi

# Build only when a file of the program changed since the last build from here:
# even a build with nothing to do takes seconds.
stamp="build/run-built.stamp"
program_sources=(CMakeLists.txt UI libkiv libkiv-frontend-api data)
if [[ ! -x build/bin/kiv-studio || ! -f "$stamp" ||
      -n "$(find "${program_sources[@]}" -newer "$stamp" -print -quit)" ]]; then
    # Configure once; later builds re-configure by themselves when a CMake file changes.
    [[ -f build/CMakeCache.txt ]] || cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    touch "$stamp.new" # before the build: what changes during it is built next time
    cmake --build build -j "$(nproc)" --target kiv-studio kiv-data
    mv "$stamp.new" "$stamp"
fi

if $standin; then
    kiv_standin_ready
fi

cd build/bin
exec ./kiv-studio "$@"
