#!/usr/bin/env bash
# The clean-up's planning and acting on one large group: FILES identical small
# files (40,000 by default) in FOLDERS folders, then
#   pairsift-cli --link --dry-run   (every file compared with the one kept)
#   pairsift-cli --trash --dry-run
#   pairsift-cli --link             (every file replaced by a hard link)
# each timed whole (search included) and the search alone for comparison.
# Goal: the dry run of --link under 2 s here, growing with the number of
# files, not with its square.
#
#   bench/cleanupbench.sh [BUILD_DIR] [WORK_DIR]
#
# BUILD_DIR defaults to ./build; WORK_DIR (default /tmp/pairsift-cleanupbench,
# never inside the repository) holds the files and is removed at the end.
# Needs GNU time:  apt-get install -y --no-install-recommends time
set -euo pipefail

build=$(realpath "${1:-build}")
work=${2:-/tmp/pairsift-cleanupbench}
files=${FILES:-40000}
folders=${FOLDERS:-40}
cli=$build/bin/pairsift-cli

command -v /usr/bin/time >/dev/null || { echo "missing: GNU time (see the header of $0)" >&2; exit 1; }
cmake --build "$build" --target pairsift-cli >/dev/null

make_tree() {
    rm -rf "$work"
    mkdir -p "$work/tree"
    local per=$(((files + folders - 1) / folders)) made=0 f k
    for ((f = 0; f < folders && made < files; ++f)); do
        mkdir -p "$work/tree/d$f"
        for ((k = 0; k < per && made < files; ++k)); do
            printf 'the same forty bytes in every one file\n' >"$work/tree/d$f/file$k"
            made=$((made + 1))
        done
    done
}
trap 'rm -rf "$work"' EXIT

# timed LABEL ARGUMENTS...: the wall time and peak memory of one run.
timed() {
    local label=$1
    shift
    /usr/bin/time -o "$work/time" -f '%e %M' "$cli" -q --no-cache "$@" >/dev/null 2>&1 || true
    printf '%-28s %8s s %8s KiB\n' "$label" $(tail -n 1 "$work/time")
}

echo "$files identical files in $folders folders; load: $(cut -d' ' -f1-3 /proc/loadavg)"
make_tree
timed "search alone" --files-csv /dev/null "$work/tree"
timed "--link --dry-run" --link --dry-run "$work/tree"
timed "--trash --dry-run" --trash --dry-run "$work/tree"
timed "--link" --link "$work/tree"
