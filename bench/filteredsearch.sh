#!/usr/bin/env bash
# What a minimum size buys on a real tree: a Content search of TREE with
# --min-size 8K against the same search without it, and both against jdupes
# with and without its own size filter (-X size+=:8K). Reports the best wall
# time of each, the files each pairsift-cli run listed, the groups each
# program found, and the space the extra copies of those groups take.
#
#   bench/filteredsearch.sh [BUILD_DIR] [TREE]
#
# BUILD_DIR defaults to ./build, TREE to /usr/share (read only; any tree of
# the same shape will do). The fingerprint cache is not used (--no-cache), so
# every run reads what it lists, as jdupes does. Needs jdupes and GNU time:
#   apt-get install -y --no-install-recommends jdupes time
# Every figure is the best of REPEAT runs (default 3), the programs taking
# turns, with a warm page cache.
set -euo pipefail

build=$(realpath "${1:-build}")
tree=${2:-/usr/share}
repeat=${REPEAT:-3}
cli=$build/bin/pairsift-cli

cmake --build "$build" --target pairsift-cli >/dev/null
for tool in jdupes /usr/bin/time python3; do
    command -v "$tool" >/dev/null || { echo "missing: $tool (see the header of $0)" >&2; exit 1; }
done
work=$(mktemp -d)
measure=$work/measure
trap 'rm -rf "$work"' EXIT

# run_timed NAME COMMAND...: one run, its standard output kept in NAME.out;
# keeps the best wall time as TIME_<NAME>.
run_timed() {
    local name=$1 wall best
    shift
    /usr/bin/time -o "$measure" -f "%e" "$@" > "$work/$name.out" 2>/dev/null || true
    wall=$(tail -1 "$measure")
    best=TIME_$name
    if [ -z "${!best:-}" ] || awk "BEGIN{exit !($wall < ${!best})}"; then
        printf -v "TIME_$name" '%s' "$wall"
    fi
}

# The groups of a listing (one path a line, a blank line after each group)
# and the bytes every file of a group but the first takes.
groups_of() {
    python3 - "$1" <<'EOF'
import os, sys
groups, extra, group = 0, 0, []
for line in open(sys.argv[1], 'rb').read().split(b'\n') + [b'']:
    if line:
        group.append(line)
        continue
    if group:
        groups += 1
        try:
            extra += os.lstat(group[0]).st_size * (len(group) - 1)
        except OSError:
            pass
    group = []
print(groups, extra)
EOF
}

ratio() { awk "BEGIN{printf \"%.2f\", $1 / $2}"; }

# Warm the page cache once.
"$cli" --by content --no-cache --quiet "$tree" > /dev/null 2>&1 || true

for run in $(seq "$repeat"); do
    run_timed unfiltered "$cli" --by content --no-cache --quiet "$tree"
    run_timed filtered "$cli" --by content --no-cache --quiet --min-size 8K "$tree"
    run_timed jdupes jdupes -r -q "$tree"
    run_timed jdupes_filtered jdupes -r -q -X size+=:8K "$tree"
done
"$cli" --by content --no-cache --quiet --files-csv "$work/all.csv" "$tree" 2>/dev/null || true
"$cli" --by content --no-cache --quiet --min-size 8K --files-csv "$work/big.csv" "$tree" \
    2>/dev/null || true

echo "tree: $tree, $(find "$tree" -type f | wc -l) files, $(du -sh "$tree" 2>/dev/null | cut -f1)"
echo "files of 8 KiB and more: $(find "$tree" -type f -size +8191c | wc -l)"
echo "files listed: unfiltered $(grep -c $'\r' "$work/all.csv")," \
    "--min-size 8K $(grep -c $'\r' "$work/big.csv")"
echo
printf '%-34s %8s %8s %16s\n' "run" "time (s)" "groups" "extra copies (B)"
for name in unfiltered filtered jdupes jdupes_filtered; do
    time=TIME_$name
    read -r groups extra < <(groups_of "$work/$name.out")
    printf '%-34s %8.2f %8d %16d\n' "$name" "${!time}" "$groups" "$extra"
done
echo
printf '%-50s %s\n' "--min-size 8K: time / unfiltered search" \
    "$(ratio "$TIME_filtered" "$TIME_unfiltered")"
printf '%-50s %s\n' "--min-size 8K: time / jdupes -X size+=:8K" \
    "$(ratio "$TIME_filtered" "$TIME_jdupes_filtered")"
printf '%-50s %s\n' "--min-size 8K: time / jdupes unfiltered" \
    "$(ratio "$TIME_filtered" "$TIME_jdupes")"
printf '%-50s %s\n' "load average while measuring" "$(cut -d' ' -f1-3 /proc/loadavg)"
