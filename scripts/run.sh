#!/usr/bin/env bash
# Installs what is missing, builds the program (not the tests) and starts KIV Studio from the
# build tree. The run keeps its own configuration in .run/ inside the checkout.
# KIV_RTMP_ADDRESS (host:port) sets where the stand-in's activities push their stream;
# by default 127.0.0.1:1935, or a free port when 1935 is taken.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

# Configure once; later builds re-configure by themselves when a CMake file changes.
[[ -f build/CMakeCache.txt ]] || cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target kiv-studio kiv-data

state="$PWD/.run"
mkdir -p "$state/config" "$state/data"
export XDG_CONFIG_HOME="$state/config"
export XDG_DATA_HOME="$state/data"

rtmp="${KIV_RTMP_ADDRESS:-127.0.0.1:$(python3 tools/free-port.py 1935)}"

if [[ -x tools/start-platform.sh ]]; then
    source tools/start-platform.sh "$state" "$rtmp"
fi

cd build/bin
exec ./kiv-studio "$@"
