#!/usr/bin/env bash
# Sourced by scripts/run.sh. Defines two steps, so that the run can build
# while the stand-in starts:
#   kiv_standin_start STATE [RTMP]  starts the local platform stand-in on a free
#       127.0.0.1 port; it points the run's config.ini (under XDG_DATA_HOME,
#       which run.sh points into the state folder) at itself and pushes
#       activities to RTMP (host:port, default 127.0.0.1:1935). It stops when
#       the shell, or the program the shell execs into, ends.
#   kiv_standin_ready  waits until it listens and says where it is.

kiv_standin_start() {
    local state="$1"
    KIV_STANDIN_RTMP="${2:-127.0.0.1:1935}"
    local tools
    tools="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
    KIV_STANDIN_OUT="$state/platform-standin.out"
    local data="${XDG_DATA_HOME:-$state/data}"
    local meta_args=()
    [[ -f "$state/mac-client-meta.json" ]] && meta_args=(--meta "$state/mac-client-meta.json")
    local account_args=()
    [[ -f "$state/accounts.json" ]] && account_args=(--accounts "$state/accounts.json")

    mkdir -p "$state"
    : >"$KIV_STANDIN_OUT"
    "${KIV_PYTHON:-python3}" "$tools/platform-standin.py" --port 0 --watch-pid $$ --rtmp "$KIV_STANDIN_RTMP" \
        --config "$data/riravarar/config.ini" "${meta_args[@]}" "${account_args[@]}" \
        >"$KIV_STANDIN_OUT" 2>"$state/platform-standin.log" &
    KIV_STANDIN_PID=$!
    trap 'kill "$KIV_STANDIN_PID" 2>/dev/null || true' EXIT
}

kiv_standin_ready() {
    local address="" tries=0
    while [[ -z "$address" && $tries -lt 300 ]]; do
        address="$(sed -n 's#^listening on \(http://127\.0\.0\.1:[0-9]*/\)$#\1#p' "$KIV_STANDIN_OUT")"
        [[ -n "$address" ]] || sleep 0.05
        tries=$((tries + 1))
    done
    if [[ -z "$address" ]]; then
        echo "start-platform.sh: the platform stand-in did not start" >&2
        return 1
    fi
    echo "Platform stand-in at $address (demo account: demo / demo1234)"
    echo "Activities stream to rtmp://$KIV_STANDIN_RTMP/live/ (see README: receiving a local stream)"
}
