#!/usr/bin/env bash
# Runs a command with an unlocked gnome-keyring on the session bus, so that the
# credential store works headless. Without a session bus it starts its own
# (dbus-run-session), which also ends the keyring daemon afterwards.
# The keyring lives in a temporary folder; the user's own keyrings are untouched.
set -euo pipefail

if [[ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]] && command -v dbus-run-session >/dev/null 2>&1; then
    exec dbus-run-session -- bash "$0" "$@"
fi

keyring_home=""
if command -v gnome-keyring-daemon >/dev/null 2>&1 && [[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]]; then
    keyring_home="$(mktemp -d)"
    # A non-empty password makes the daemon create and unlock a "login"
    # collection; it only guards this throw-away keyring.
    if env_lines="$(printf 'kiv-headless' | HOME="$keyring_home" XDG_DATA_HOME="$keyring_home/data" \
        gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)"; then
        while IFS= read -r line; do
            [[ "$line" == GNOME_KEYRING_CONTROL=* ]] && export "$line"
        done <<<"$env_lines"
    else
        echo "with-keyring.sh: gnome-keyring-daemon did not start; no credential store" >&2
    fi
fi

status=0
"$@" || status=$?
[[ -n "$keyring_home" ]] && rm -rf "$keyring_home"
exit "$status"
