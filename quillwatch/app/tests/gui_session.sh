#!/bin/bash
# Starts quillwatch on the display with the emulator link to 127.0.0.1:PORT. Brings the Console
# window to the front with Alt+2 and types two shell commands there: the first one's error message
# does not end its line, the second one sets a feature. Once the device simulator's log shows that
# feature set, brings the Debugger window to the front with Alt+1 and types att, reg and dm 0 40;
# once the Debugger window's text, selected with Ctrl+A and read back as the X selection, holds the
# memory dump, ends the program with SIGTERM. The windows' texts land in DIR/dump.
#   gui_session.sh QUILLWATCH PORT DIR LOG
set -u
qw=$1 port=$2 dir=$3 log=$4
cd "$dir" || exit 2
ASAN_OPTIONS=detect_leaks=0 WIN32_STANDIN_TEXT_DUMP="$dir/dump" "$qw" "127.0.0.1:$port" > "$dir/qw.out" 2>&1 &
qwpid=$!
wid=$(timeout 60 xdotool search --sync --name "Vantor Debugger" | head -1)
[ -n "$wid" ] || { kill -TERM $qwpid; echo "no window"; exit 1; }
xdotool windowfocus --sync "$wid"
# Waits up to 60 s for a command to succeed.
wait_for() {
    for _ in $(seq 600); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
    echo "timed out: $*"
    return 1
}
# The keys go to the window itself, so that another program taking the focus does not take them.
type_line() {
    xdotool type --window "$wid" --delay 10 "$1"
    xdotool key --window "$wid" Return
}
# Keys go to the windows once they are all made.
wait_for xdotool search --onlyvisible --name '^Source$'
xdotool key --window "$wid" alt+2
type_line "Feature -get test 3"
wait_for grep -q "^rpc " "$log"
type_line "Feature -set test 4 7"
wait_for grep -q "^rpc [0-9A-F]* .*v4:00000007" "$log"
xdotool key --window "$wid" alt+1
for line in "att" "reg" "dm 0 40"; do type_line "$line"; done
shown() {
    xdotool key --window "$wid" ctrl+a
    xclip -o -selection primary | grep -q "^00000000: 00 07 0E 15"
}
wait_for shown
kill -TERM $qwpid
wait $qwpid
echo "exit $?"
