#!/usr/bin/env bash
# Runs a command with an unlocked gnome-keyring on the current session bus,
# so that the credential store works headless.
set -euo pipefail
if command -v gnome-keyring-daemon >/dev/null 2>&1; then
    eval "$(printf '' | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || true
    export GNOME_KEYRING_CONTROL SSH_AUTH_SOCK 2>/dev/null || true
fi
exec "$@"
