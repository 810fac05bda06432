#!/bin/bash
# Starts quillwatch on the display in DIR with the emulator link to 127.0.0.1:PORT and prints the
# place and size of its documents ("NAME x y width height", on the screen) as it goes. With
# "arrange": after start-up, after Window > Tile, after Window > Cascade (then "top KEY NAME" as
# Alt+3, Alt+2, Window > CPU Registers and Alt+1 bring their window to the top) and after the
# Debugger window's title bar is dragged 100 right and 50 down; then opens the Keyboard Simulator
# (printing it, its text and its Exit button), drags its corner 80 right and 60 down (printing it
# while the button is held and once released), and clicks its Exit button. After Cascade it also
# clicks the Console window's title bar, types a shell command that sets a feature and waits for
# the device simulator's log (DIR/log) to show it ("console typed"). Without "arrange": once, after
# start-up. Ends the program with SIGTERM.
#   gui_mdi.sh QUILLWATCH PORT DIR [arrange]
set -u
qw=$1 port=$2 dir=$3 mode=${4:-}
cd "$dir" || exit 2
# Waits up to 60 s for a command to succeed; else ends the program and the script.
wait_for() {
    for _ in $(seq 600); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
    echo "timed out: $*"
    kill -TERM $qwpid
    wait $qwpid
    exit 1
}
# The shown window whose name is exactly NAME.
window_of() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1; }
# The document on top: the first named child of the documents' parent window (xwininfo lists
# them from the top).
top_document() {
    local parent
    parent=$(xwininfo -children -id "$(window_of Debugger)" | awk '/Parent window id/ {print $4}')
    xwininfo -children -id "$parent" | awk -F'"' '/^ +0x/ && NF > 2 {print $2; exit}'
}
is_top() { [ "$(top_document)" = "$1" ]; }
visible() { xdotool search --onlyvisible --name '' 2>/dev/null | wc -l; }
more_windows_than() { [ "$(visible)" -gt "$1" ]; }
# Opens the Window menu and waits until its pop-up shows.
window_menu() {
    local n
    n=$(visible)
    xdotool key --window "$wid" alt+w
    wait_for more_windows_than "$n"
}
# "x y width height" of the window named NAME, on the screen (xwininfo: xdotool counts a child
# window's offset in its parent twice).
geometry_of() {
    local id
    id=$(window_of "$1") || return 1
    [ -n "$id" ] || return 1
    xwininfo -id "$id" | awk '/Absolute upper-left X/ {x = $NF} /Absolute upper-left Y/ {y = $NF}
        /Width:/ {w = $NF} /Height:/ {h = $NF} END {print x, y, w, h}'
}
show() { echo "$2 $1 $(geometry_of "$1")"; }
changed_from() { [ "$(geometry_of "$1")" != "$2" ]; }
is_geometry() { [ "$(geometry_of "$1")" = "$2" ]; }
gone() { [ -z "$(window_of "$1")" ]; }
ASAN_OPTIONS=detect_leaks=0 "$qw" "127.0.0.1:$port" > "$dir/qw.out" 2>&1 &
qwpid=$!
wid=$(timeout 60 xdotool search --sync --name "Vantor Debugger" | head -1)
[ -n "$wid" ] || { kill -TERM $qwpid; echo "no window"; exit 1; }
xdotool windowfocus --sync "$wid"
for name in Debugger Console "CPU Registers" Source; do wait_for geometry_of "$name"; done
# Start-up is over once the windows stand still.
before=""
while [ "$before" != "$(geometry_of Source)" ]; do before=$(geometry_of Source); sleep 0.5; done
for name in Debugger Console "CPU Registers" Source; do show "$name" start; done
if [ "$mode" = arrange ]; then
    menu() {
        local old
        old=$(geometry_of "$2")
        window_menu
        xdotool key --window "$wid" "$1"
        wait_for changed_from "$2" "$old"
    }
    menu t "CPU Registers"
    for name in Debugger "CPU Registers" Source; do show "$name" tile; done
    menu c Debugger
    for name in Debugger "CPU Registers" Source; do show "$name" cascade; done
    # A click on the title bar of the Console window (cascaded below the Source and Debugger
    # windows) brings it to the top and gives it the keys.
    read -r x y w h <<< "$(geometry_of Console)"
    xdotool mousemove $((x + 10)) $((y + 12)) click 1
    wait_for is_top Console
    xdotool type --window "$wid" --delay 10 "Feature -set test 5 9"
    xdotool key --window "$wid" Return
    wait_for grep -q "^rpc [0-9A-F]* .*v4:00000009" "$dir/log"
    echo "console typed"
    # Alt+3, Alt+2, Window > CPU Registers and Alt+1 bring their window to the top.
    for key in alt+3 alt+2 r alt+1; do
        [ "$key" = r ] && window_menu
        xdotool key --window "$wid" "$key"
        case $key in alt+2) want=Console ;; alt+3) want=Source ;; r) want="CPU Registers" ;; *) want=Debugger ;; esac
        wait_for is_top "$want"
        echo "top $key $want"
    done
    read -r x y w h <<< "$(geometry_of Debugger)"
    old="$x $y $w $h"
    xdotool mousemove $((x + 40)) $((y + 12)) mousedown 1 mousemove $((x + 90)) $((y + 37)) \
        mousemove $((x + 140)) $((y + 62)) mouseup 1
    wait_for changed_from Debugger "$old"
    show Debugger moved
    window_menu
    xdotool key --window "$wid" k
    wait_for geometry_of "Remote UI"
    wait_for geometry_of "Simulating Keyboard...."
    show "Remote UI" remote
    show "Simulating Keyboard...." remote
    show Exit remote
    read -r x y w h <<< "$(geometry_of "Remote UI")"
    xdotool mousemove $((x + w - 2)) $((y + h - 2)) mousedown 1 mousemove $((x + w + 38)) $((y + h + 28)) \
        mousemove $((x + w + 78)) $((y + h + 58))
    wait_for changed_from "Remote UI" "$x $y $w $h"
    show "Remote UI" dragging
    xdotool mouseup 1
    wait_for is_geometry "Remote UI" "$x $y $w $h"
    show "Remote UI" released
    read -r x y w h <<< "$(geometry_of Exit)"
    xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 1
    wait_for gone "Remote UI"
    echo "remote closed"
fi
kill -TERM $qwpid
wait $qwpid
echo "exit $?"
