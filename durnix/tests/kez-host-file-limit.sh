#!/usr/bin/env bash
# kez-host under a file-size limit: a 68K application that it launches writes on the card volume
# (a host folder served by Durnix) until a write fails. The write past the limit answers an error
# (0x2A02) to the application, the file holds exactly the limit, and the OS lives on. Before the
# writes, a file name longer than the host takes answers 0x2A0E (else the application ends with
# 0x103).
#   kez-host-file-limit.sh BIN_DIR APP_VRX
set -euo pipefail
bin="$1"
app="$2"
dir=$(mktemp -d /tmp/durnix-limit-XXXXXX)
host=
cleanup() {
    [ -n "$host" ] && kill "$host" 2>/dev/null && wait "$host" 2>/dev/null
    rm -rf "$dir"
}
trap cleanup EXIT
mkdir -p "$dir/autoload" "$dir/Card"
cp "$bin"/kez-host "$bin"/lib{Kez,VantorOS,Durnix,Morvel}.so "$dir/"
cp "$app" "$dir/autoload/"
# A module's database: a resource database header without resources, named after the module.
module_db() {
    local name="$1" type="$2" creator="$3" out="$4"
    {
        printf '%s' "$name"
        head -c $((32 - ${#name})) /dev/zero
        printf '\000\001\000\001'
        head -c 24 /dev/zero
        printf '%s%s' "$type" "$creator"
        head -c 12 /dev/zero
    } > "$out"
}
module_db libDurnix.dll libf drnx "$dir/autoload/Durnix.vrx"
module_db libMorvel.dll libr a68k "$dir/autoload/Morvel.vrx"
"$dir/kez-host" --make-rom "$dir/test.rom" > /dev/null
limit_kb=12288
(
    ulimit -f "$limit_kb"
    exec "$dir/kez-host" --rom "$dir/test.rom" --storage "$dir/storage.img" --headless --run-ms 600000 --storage-mb 4 \
        --card-folder "$dir/Card" --launch "Durnix File Limit"
) > "$dir/log" 2>&1 &
host=$!
ended="OS launcher: Durnix File Limit ended with"
for _ in $(seq 1 1800); do
    grep -q "$ended" "$dir/log" && break
    kill -0 "$host" 2>/dev/null || break
    sleep 0.1
done
fail() {
    echo "FAILED: $*" >&2
    cat "$dir/log" >&2
    exit 1
}
grep -q "$ended 0x2A02" "$dir/log" || fail "the application did not end with 0x2A02"
if ! kill -0 "$host" 2>/dev/null; then
    status=0
    wait "$host" || status=$?
    host=
    fail "kez-host ended (status $status)"
fi
size=$(stat -c %s "$dir/Card/limited")
[ "$size" -eq $((limit_kb * 1024)) ] || fail "the file holds $size bytes, not $((limit_kb * 1024))"
echo "kez-host lives; the write past $((limit_kb * 1024)) bytes answered 0x2A02"
