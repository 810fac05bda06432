#!/bin/sh
# ./run.sh PROGRAM ARGS runs the program in the caller's folder, so that relative arguments name the
# caller's files. A copy of run.sh in a scratch checkout (set-up scripts that do nothing, a build
# with nothing left to do, and a program that writes its folder into the file it is given) is
# called from another folder; the file must land there, not in the checkout.
#   run-sh-folder.sh SOURCE_DIR
set -eu
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
repo=$scratch/repo
mkdir -p "$repo/tools" "$repo/build/release/bin" "$scratch/caller"
cp "$1/run.sh" "$repo/"
printf '#!/bin/sh\n' > "$repo/tools/install-deps.sh"
printf '#!/bin/sh\n' > "$repo/tools/i386-exec.sh"
printf 'build programs: phony\n' > "$repo/build/release/build.ninja"
printf '#!/bin/sh\npwd > "$1"\n' > "$repo/build/release/bin/where"
chmod +x "$repo/tools/install-deps.sh" "$repo/tools/i386-exec.sh" "$repo/build/release/bin/where"
cd "$scratch/caller"
"$repo/run.sh" where here.txt
if [ ! -f "$scratch/caller/here.txt" ]; then
    echo "run.sh ran the program elsewhere: $(find "$scratch" -name here.txt)" >&2
    exit 1
fi
if [ "$(cat "$scratch/caller/here.txt")" != "$(pwd)" ]; then
    echo "the program ran in $(cat "$scratch/caller/here.txt"), not in $(pwd)" >&2
    exit 1
fi
echo "the program ran in the caller's folder"
