#!/usr/bin/env bash
# Runs the suite (or part of it) several rounds while the machine is loaded, and prints which tests
# failed how often. The build is the one ./test.sh makes (build/test); build it first.
#   tools/stress-suite.sh [-n ROUNDS] [-l LOAD] [-b BUILD] [CTEST ARGS...]
#     -n ROUNDS  how many times the tests run (default 5)
#     -l LOAD    how many busy processes load the machine meanwhile (default twice the cores; 0: none)
#     -b BUILD   the build folder (default build/test)
#   tools/stress-suite.sh -n 20 -L morvel.launch     one label, 20 rounds
# Exits 0 when every round passed, 1 otherwise. Each round's output is kept in BUILD/stress/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
rounds=5
load=$(($(nproc) * 2))
build="$top/build/test"
# Our options come first; everything from the first other argument on goes to ctest.
while [ $# -gt 0 ]; do
    case $1 in
        -n) rounds=$2; shift 2 ;;
        -l) load=$2; shift 2 ;;
        -b) build=$(cd "$2" && pwd); shift 2 ;;
        -h|--help) sed -n '2,9p' "$0"; exit 0 ;;
        *) break ;;
    esac
done
[ -f "$build/CTestTestfile.cmake" ] || { echo "no test build in $build: run ./test.sh or build it first" >&2; exit 2; }

logs="$build/stress"
rm -rf "$logs"
mkdir -p "$logs"
loaders=()
stop_load() {
    [ ${#loaders[@]} -eq 0 ] || kill "${loaders[@]}" 2>/dev/null || true
    wait 2>/dev/null || true
}
trap stop_load EXIT
# The busy processes run in a session of their own, as other programs on the machine do. In the
# tests' session, with the kernel's automatic session groups, they would compete inside the tests'
# own share of the processor, where Kez's task threads run at nice 1 to 19 by design: at nice 19
# such a thread gets under one percent of a core beside two busy processes at nice 0, which busy
# programs of other sessions do not do to it. (The script runs without job control, so setsid
# starts no new process and $! is the busy process itself.)
if [ "$load" -gt 0 ]; then
    if command -v stress-ng >/dev/null; then
        setsid stress-ng --cpu "$load" --cpu-method all --quiet &
        loaders+=($!)
    else
        for _ in $(seq "$load"); do setsid bash -c 'while :; do :; done' & loaders+=($!); done
    fi
    echo "Loading the machine with $load busy processes ($(nproc) cores)"
fi

# ctest runs as many tests at a time as ./test.sh does; the X display is one virtual server a round.
jobs=$(nproc)
failed_rounds=0
for round in $(seq "$rounds"); do
    start=$(date +%s)
    status=0
    (cd "$build" && xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
        ctest -j "$jobs" --output-on-failure "$@") >"$logs/round-$round.log" 2>&1 || status=$?
    summary=$(grep -E 'tests passed|No tests were found' "$logs/round-$round.log" | tail -1)
    echo "round $round: ${summary:-no summary (status $status)} in $(($(date +%s) - start)) s"
    [ "$status" -eq 0 ] || failed_rounds=$((failed_rounds + 1))
done

# The failures of every round, counted by test and by how they failed.
echo
failures=$(grep -hE '^[[:space:]]*[0-9]+ - .* \((Failed|Timeout|SEGFAULT|Subprocess aborted|Child aborted|Exception|Not Run|[A-Za-z ]+)\)' \
    "$logs"/round-*.log | sed -E 's/^[[:space:]]*[0-9]+ - //' | sort | uniq -c | sort -rn || true)
if [ -z "$failures" ] && [ "$failed_rounds" -eq 0 ]; then
    echo "0 failures in $rounds rounds"
    exit 0
fi
echo "Failures over $rounds rounds (count, test, how), logs in $logs:"
echo "${failures:-  (a round failed without a test failure: see its log)}"
exit 1
