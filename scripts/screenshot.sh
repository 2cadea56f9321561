#!/usr/bin/env bash
# Starts a program under a virtual X server, waits, and saves a screenshot.
# Usage: scripts/screenshot.sh OUT.png SECONDS COMMAND [ARGS...]
# Needs xvfb, x11-apps (xwd) and imagemagick; for looking at the windows only.
set -euo pipefail
out=$1; wait=$2; shift 2
xvfb-run -a -s '-screen 0 1280x900x24' bash -c '
    "$@" &
    pid=$!
    sleep '"$wait"'
    xwd -root -silent | /usr/bin/convert xwd:- png:'"$out"'
    kill $pid 2>/dev/null || true
' _ "$@"
