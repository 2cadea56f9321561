#!/usr/bin/env bash
# Runs pairsift-cli and other duplicate finders on the same deterministic trees
# and prints times, peak memory and the ratios the engine is held to.
#
#   bench/run.sh [BUILD_DIR] [TREE_DIR]
#
# BUILD_DIR defaults to ./build (configured with benchmarks on), TREE_DIR to
# /tmp/pairsift-bench (about 10 GB, and a chain of 10,000 folders; made once,
# kept for later runs; never inside the repository). Needs fdupes, jdupes, rdfind and GNU time:
#   apt-get install -y --no-install-recommends fdupes jdupes rdfind time
# Every figure is the best of REPEAT runs (default 3) with a warm page cache;
# Content searches run with --no-cache (bench/cachedsearch.sh measures the
# fingerprint cache).
set -euo pipefail

build=$(realpath "${1:-build}")
trees=${2:-/tmp/pairsift-bench}
repeat=${REPEAT:-3}
cli=$build/bin/pairsift-cli

cmake --build "$build" --target pairsift-cli pairsift-bench-tree pairsift-bench-sha1 \
    pairsift-bench-grouping >/dev/null
for tool in fdupes jdupes rdfind /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "missing: $tool (see the header of $0)" >&2; exit 1; }
done

measure=$(mktemp)
trap 'rm -f "$measure"' EXIT
source "$(dirname "$0")/trees.sh"
prepare_trees "$build" "$trees" small large deep

# best_of NAME COMMAND...: the best wall time (s) and its peak RSS (KiB) of
# $repeat runs, stored as TIME_<NAME> and RSS_<NAME>.
best_of() {
    local name=$1; shift
    local best="" rss="" t m
    for _ in $(seq "$repeat"); do
        /usr/bin/time -o "$measure" -f "%e %M" "$@" > /dev/null 2>&1 || true
        read -r t m < <(tail -1 "$measure")
        if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; rss=$m; fi
    done
    printf -v "TIME_$name" '%s' "$best"
    printf -v "RSS_$name" '%s' "$rss"
    printf '%-34s %8.2f s %8.1f MiB\n' "$name" "$best" "$(awk "BEGIN{print $rss/1024}")"
}

ratio() { awk "BEGIN{printf \"%.2f\", $1 / $2}"; }

small=$trees/small
large=$trees/large
echo "small tree: $(cat "$trees/small.info"); large tree: $(cat "$trees/large.info")"
echo
echo "== 200,000 small files =="
best_of find_printf find "$small" -type f -printf '%s\n'
best_of cli_name "$cli" --by name "$small"
best_of cli_size "$cli" --by size "$small"
best_of cli_content "$cli" --by content --no-cache "$small"
best_of cli_content_csv "$cli" --by content --no-cache --files-csv /dev/null --duplicates-csv /dev/null "$small"
best_of jdupes jdupes -r -q "$small"
best_of rdfind rdfind -makeresultsfile false -dryrun true "$small"
REPEAT_SAVED=$repeat; repeat=1
best_of fdupes fdupes -r -q "$small"
repeat=$REPEAT_SAVED

echo
echo "== 200 large files =="
large_bytes=$(awk '{print $3}' "$trees/large.info")
sha1_rate=$("$build/bench/pairsift-bench-sha1" 2 3)
best_of cli_size_large "$cli" --by size "$large"
best_of cli_content_large "$cli" --by content --no-cache "$large"
best_of jdupes_large jdupes -r -q "$large"
floor=$(awk "BEGIN{print $large_bytes / $sha1_rate + $TIME_cli_size_large}")
printf '%-34s %8.2f s   (%s bytes at %.2f GB/s on 2 threads, plus the walk)\n' \
    "sha1_floor" "$floor" "$large_bytes" "$(awk "BEGIN{print $sha1_rate/1e9}")"

echo
echo "== a chain of 10,000 folders, at most 256 open files =="
deep=$trees/deep
# The walk must list every file, 10,001, and end with exit status 0.
deep_list=$(mktemp)
deep_status=0
bash -c 'ulimit -n 256; exec "$0" -q --files-csv "$2" "$1"' "$cli" "$deep" "$deep_list" ||
    deep_status=$?
deep_files=$(grep -c ',file,' "$deep_list" || true)
rm -f "$deep_list"
best_of deep_name bash -c 'ulimit -n 256; exec "$0" --by name --files-csv /dev/null "$1"' "$cli" "$deep"
best_of deep_content bash -c 'ulimit -n 256; exec "$0" --by content --no-cache --files-csv /dev/null "$1"' \
    "$cli" "$deep"

echo
echo "== grouping alone =="
"$build/bench/pairsift-bench-grouping" 1000000

echo
echo "== against the goals =="
files=200000
printf '%-58s %s (goal <= 1.15)\n' "content, large files: time / SHA-1 floor" \
    "$(ratio "$TIME_cli_content_large" "$floor")"
printf '%-58s %s (goal <= 0.60)\n' "content, small files: time / jdupes -r -q" \
    "$(ratio "$TIME_cli_content" "$TIME_jdupes")"
printf '%-58s %s (goal >= 180000)\n' "name, small files: files per second" \
    "$(awk "BEGIN{printf \"%d\", $files / $TIME_cli_name}")"
printf '%-58s %s (goal >= 180000)\n' "size, small files: files per second" \
    "$(awk "BEGIN{printf \"%d\", $files / $TIME_cli_size}")"
printf '%-58s %s (goal <= 1.40)\n' "name, small files: time / find -printf" \
    "$(ratio "$TIME_cli_name" "$TIME_find_printf")"
printf '%-58s %s (goal <= 1.40)\n' "size, small files: time / find -printf" \
    "$(ratio "$TIME_cli_size" "$TIME_find_printf")"
printf '%-58s %s (goal <= 1.00)\n' "content, small files: peak RSS / jdupes peak RSS" \
    "$(ratio "$RSS_cli_content" "$RSS_jdupes")"
printf '%-58s %s (goal: 10001, status 0)\n' "10,000 levels, ulimit -n 256: files listed, exit status" \
    "$deep_files, $deep_status"
printf '%-58s %s (goal < 3.00)\n' "10,000 levels, ulimit -n 256: seconds by name" "$TIME_deep_name"
printf '%-58s %s (goal < 3.00)\n' "10,000 levels, ulimit -n 256: seconds by content" \
    "$TIME_deep_content"
printf '%-58s %s\n' "load average while measuring" "$(cut -d' ' -f1-3 /proc/loadavg)"
