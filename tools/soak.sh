#!/usr/bin/env bash
# Soak runs of the long-lived programs (kez-host's remote access, its tester and launches, the 68K
# debugger nub under repeated attaches, tamsk's UART bridge): builds the programs they need
# (release, in the tree ./run.sh uses) and runs tools/soak.py on them, which repeats each program's
# main action and says whether its memory, descriptors, threads and answer time levelled off.
#   tools/soak.sh [--rounds N] [--every K] [--work DIR] [TARGET...]
#     TARGET: remote-control remote-storage tester launch debugger bridge (default: these),
#             debugger-session (see tools/soak.py)
#   tools/soak.sh --rounds 5000 remote-control
# SOAK_JOBS limits the build's jobs on a shared machine (default: the number of cores).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
options=()
targets=()
while [ $# -gt 0 ]; do
    case $1 in
        --rounds|--every|--work) options+=("$1" "$2"); shift 2 ;;
        -h|--help) sed -n '2,10p' "$0"; exit 0 ;;
        *) targets+=("$1"); shift ;;
    esac
done
[ ${#targets[@]} -eq 0 ] && targets=(remote-control remote-storage tester launch debugger bridge)

tools/install-deps.sh
os32_mode=$(tools/i386-exec.sh)
[ -n "$os32_mode" ] && echo "$os32_mode"
build=build/release
mkdir -p "$build"
log=$build/soak-build.log
if ! { [ -f "$build/build.ninja" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo; } >"$log" 2>&1 ||
   ! cmake --build "$build" -j "${SOAK_JOBS:-$(nproc)}" --target kez-host kez standin_os morvel vantor_demo \
         morvel-run quillwatch tamsk tamsk_roms >>"$log" 2>&1; then
    echo "soak.sh: the build failed; its output ($log):" >&2
    tail -n 60 "$log" >&2
    exit 2
fi
exec python3 tools/soak.py "$build/bin" "${options[@]}" "${targets[@]}"
