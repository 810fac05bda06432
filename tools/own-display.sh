#!/usr/bin/env bash
# Runs a test program on a virtual X display of its own. Tests that run side by side then share
# no windows (several programs show windows of the same title), no pointer, no keyboard focus and
# no stacking order: what one test clicks, types or reads back from the screen is its own.
#   tools/own-display.sh PROGRAM [ARGS...]
# Listing a GoogleTest program's tests needs no display; without Xvfb the program runs as it is.
set -u
for arg in "$@"; do
    [ "$arg" = --gtest_list_tests ] && exec "$@"
done
command -v Xvfb >/dev/null || exec "$@"

dir=$(mktemp -d "${TMPDIR:-/tmp}/own-display.XXXXXX") || exit 1
server=
finish() {
    [ -z "$server" ] || { kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; }
    rm -rf "$dir"
}
trap finish EXIT
trap 'exit 143' TERM INT HUP
mkfifo "$dir/ready" || exit 1
# The server picks a free display number itself and writes it once it takes connections.
# -noreset: by default an X server resets when its last client leaves, and drops every connection
# still being set up while it does. A test that polls the screen with short-lived clients (xdotool,
# xwd) would then, now and then, cost the program it starts its first connection: GTK finds no
# display, and the program runs without a window.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$dir/ready" >"$dir/log" 2>&1 &
server=$!
number=
read -r -t 120 number <"$dir/ready" || true
if [ -z "$number" ]; then
    echo "own-display.sh: the virtual X server did not start:" >&2
    cat "$dir/log" >&2
    exit 1
fi
DISPLAY=:$number "$@"
