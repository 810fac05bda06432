#!/bin/sh
# Runs the native-call application with the ARM morvel-run and checks each road by its effect: the
# application's result (the native result 0x5A in the high word, one bit per effect it saw in the
# low word) and the reporter's text for the entry without a shim.
#   run-native-app.sh EMULATOR... MORVEL_RUN APP.vrx
set -u
n=$#
app=$(eval echo \${$n})
run=$(eval echo \${$((n - 1))})
emulator=""
i=1
while [ $i -le $((n - 2)) ]; do
    emulator="$emulator $(eval echo \${$i})"
    i=$((i + 1))
done
out=$($emulator "$run" "$app" 2>&1)
status=$?
echo "$out"
fail=0
expect() {
    if ! printf '%s\n' "$out" | grep -qF -- "$1"; then
        echo "MISSING: $1"
        fail=1
    fi
}
[ $status -eq 0 ] || { echo "morvel-run ended with status $status"; fail=1; }
# 0x5A << 16 | all ten effect bits
expect "result 5899263 (0x5a03ff)"
expect "#### PrvLumetUnimplementedSysCall(): Direct Access to an unsupported system call (@ 0x"
expect "PrvLumetUnimplementedSysCall(): System, Func ID: 1"
exit $fail
