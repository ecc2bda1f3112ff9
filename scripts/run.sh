#!/usr/bin/env bash
# Installs what is missing, builds, and starts KIV Studio from the build tree.
# The run keeps its own configuration in .run/ inside the checkout.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build

state="$PWD/.run"
mkdir -p "$state/config" "$state/data"
export XDG_CONFIG_HOME="$state/config"
export XDG_DATA_HOME="$state/data"

if [[ -x tools/start-platform.sh ]]; then
    source tools/start-platform.sh "$state"
fi

cd build/bin
exec ./kiv-studio "$@"
