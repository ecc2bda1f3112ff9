#!/usr/bin/env bash
# Sourced by scripts/run.sh with the run's state folder and, optionally, the RTMP
# host:port the stand-in's activities push to: starts the local platform
# stand-in on a free 127.0.0.1 port and points the run's config.ini
# (under XDG_DATA_HOME, which run.sh points into the state folder) at it.
# The stand-in stops when the shell, or the program it execs into, ends.

_kiv_standin_start() {
    local state="$1"
    local rtmp="${2:-127.0.0.1:1935}"
    local tools
    tools="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
    local out="$state/platform-standin.out"
    local data="${XDG_DATA_HOME:-$state/data}"
    local meta_args=()
    [[ -f "$state/mac-client-meta.json" ]] && meta_args=(--meta "$state/mac-client-meta.json")
    local account_args=()
    [[ -f "$state/accounts.json" ]] && account_args=(--accounts "$state/accounts.json")

    mkdir -p "$state"
    : >"$out"
    python3 "$tools/platform-standin.py" --port 0 --watch-pid $$ --rtmp "$rtmp" \
        "${meta_args[@]}" "${account_args[@]}" >"$out" 2>"$state/platform-standin.log" &
    KIV_STANDIN_PID=$!
    trap 'kill "$KIV_STANDIN_PID" 2>/dev/null || true' EXIT

    local address="" tries=0
    while [[ -z "$address" && $tries -lt 100 ]]; do
        address="$(sed -n 's#^listening on \(http://127\.0\.0\.1:[0-9]*/\)$#\1#p' "$out")"
        [[ -n "$address" ]] || sleep 0.1
        tries=$((tries + 1))
    done
    if [[ -z "$address" ]]; then
        echo "start-platform.sh: the platform stand-in did not start" >&2
        return 1
    fi

    python3 "$tools/ini-set.py" "$data/riravarar/config.ini" Platform \
        "platformAddress=$address" "manageAddress=$address" \
        "supportAddress=$address" "resourceAddress=$address"
    echo "Platform stand-in at $address (demo account: demo / demo1234)"
    echo "Activities stream to rtmp://$rtmp/live/ (see README: receiving a local stream)"
}

_kiv_standin_start "$@"
