#!/bin/bash
# Starts quillwatch on the display in DIR with the emulator link to 127.0.0.1:PORT. With "keys",
# opens Window > Keyboard Simulator and types "hi" (the device simulator's LOG must show both key
# events), then opens Connection > Preferences and moves the link choice one down. Prints the frame's
# geometry once it is SIZE (WIDTHxHEIGHT) and ends the program with SIGTERM.
#   gui_windows.sh QUILLWATCH PORT DIR LOG SIZE [keys]
set -u
qw=$1 port=$2 dir=$3 log=$4 size=$5 keys=${6:-}
cd "$dir" || exit 2
# Waits up to 60 s for a command to succeed.
wait_for() {
    for _ in $(seq 600); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
    echo "timed out: $*"
    return 1
}
visible() { xdotool search --onlyvisible --name '' 2>/dev/null | wc -l; }
more_windows_than() { [ "$(visible)" -gt "$1" ]; }
ASAN_OPTIONS=detect_leaks=0 "$qw" "127.0.0.1:$port" > "$dir/qw.out" 2>&1 &
qwpid=$!
wid=$(timeout 60 xdotool search --sync --name "Vantor Debugger" | head -1)
[ -n "$wid" ] || { kill -TERM $qwpid; echo "no window"; exit 1; }
xdotool windowfocus --sync "$wid"
if [ "$keys" = keys ]; then
    n=$(visible)
    xdotool key --window "$wid" alt+w
    wait_for more_windows_than "$n"
    xdotool key --window "$wid" k
    # Keys that reach the frame before the Remote UI window opens go nowhere, as they would for a
    # user: wait for it.
    wait_for xdotool search --onlyvisible --name '^Remote UI$'
    xdotool type --window "$wid" --delay 20 "hi"
    wait_for grep -q "chr=105" "$log"
    n=$(visible)
    xdotool key --window "$wid" alt+c
    wait_for more_windows_than "$n"
    xdotool key --window "$wid" p
    dlg=$(timeout 60 xdotool search --sync --name "Preferences: Link" | head -1)
    xdotool windowfocus --sync "$dlg"
    xdotool key Down Return
    no_dialog() { ! xdotool search --onlyvisible --name "Preferences: Link"; }
    wait_for no_dialog
fi
geometry() { xdotool getwindowgeometry "$wid" | grep -q "Geometry: $size"; }
wait_for geometry
xdotool getwindowgeometry "$wid"
kill -TERM $qwpid
wait $qwpid
echo "exit $?"
