#!/usr/bin/env bash
# What the fingerprint cache buys and costs, in one run:
# - the second Content search of an unchanged tree of 200,000 small files
#   against `find TREE -type f` and against the first (uncached) search;
# - the second Content search of a tree of 50,000 files of distinct sizes,
#   where jdupes reads nothing, against jdupes;
# - a first search with an empty cache (read, then stored) against one with
#   the cache switched off.
# For scale it also times what no Content search can go below, listing the
# tree and stat'ing every file on two threads (pairsift-bench-sha1files
# --stat: the cache is keyed by what the stat says), and a Name search, which
# stats every file as well.
#
#   bench/cachedsearch.sh [BUILD_DIR] [TREE_DIR]
#
# BUILD_DIR defaults to ./build, TREE_DIR to /tmp/pairsift-bench (the trees of
# bench/run.sh, made when missing; never inside the repository). The caches
# live in a temporary folder (XDG_CACHE_HOME), never in the user's own. Needs
# jdupes and GNU time:
#   apt-get install -y --no-install-recommends jdupes time
# Every figure is the best wall time of REPEAT runs (default 5), the programs
# taking turns, with a warm page cache.
set -euo pipefail

build=$(realpath "${1:-build}")
trees=${2:-/tmp/pairsift-bench}
repeat=${REPEAT:-5}
cli=$build/bin/pairsift-cli

cmake --build "$build" --target pairsift-cli pairsift-bench-tree pairsift-bench-sha1files >/dev/null
for tool in jdupes /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "missing: $tool (see the header of $0)" >&2; exit 1; }
done
source "$(dirname "$0")/trees.sh"
prepare_trees "$build" "$trees" small distinct
work=$(mktemp -d)
measure=$work/measure
trap 'rm -rf "$work"' EXIT

# run_timed NAME COMMAND...: one run; keeps the best wall time as TIME_<NAME>.
run_timed() {
    local name=$1 wall best
    shift
    /usr/bin/time -o "$measure" -f "%e" "$@" > /dev/null 2>&1
    wall=$(tail -1 "$measure")
    best=TIME_$name
    if [ -z "${!best:-}" ] || awk "BEGIN{exit !($wall < ${!best})}"; then
        printf -v "TIME_$name" '%s' "$wall"
    fi
}

ratio() { awk "BEGIN{printf \"%.2f\", $1 / $2}"; }

# Fill one cache per tree, once: the searches after it are second searches.
env XDG_CACHE_HOME="$work/small" "$cli" --by content --quiet "$trees/small" > /dev/null
env XDG_CACHE_HOME="$work/distinct" "$cli" --by content --quiet "$trees/distinct" > /dev/null

for run in $(seq "$repeat"); do
    run_timed find_small find "$trees/small" -type f
    run_timed stat_floor_small "$build/bench/pairsift-bench-sha1files" --stat "$trees/small" 2
    run_timed name_small "$cli" --by name "$trees/small"
    run_timed uncached_small "$cli" --by content --no-cache "$trees/small"
    run_timed second_small env XDG_CACHE_HOME="$work/small" "$cli" --by content "$trees/small"
    run_timed empty_cache_small env XDG_CACHE_HOME="$work/empty$run" "$cli" --by content "$trees/small"
    rm -rf "$work/empty$run"
    run_timed jdupes_distinct jdupes -r -q "$trees/distinct"
    run_timed second_distinct env XDG_CACHE_HOME="$work/distinct" "$cli" --by content "$trees/distinct"
done

echo "small tree: $(cat "$trees/small.info"); distinct tree: $(cat "$trees/distinct.info")"
echo "cache after the small tree: $(du -sh "$work/small/pairsift" | cut -f1)"
echo
for name in find_small stat_floor_small name_small uncached_small empty_cache_small second_small jdupes_distinct \
    second_distinct; do
    time=TIME_$name
    printf '%-30s %7.2f s\n' "$name" "${!time}"
done

echo
echo "== against the goals =="
printf '%-62s %s (goal <= 2.00)\n' "second search, small files: time / find -type f" \
    "$(ratio "$TIME_second_small" "$TIME_find_small")"
printf '%-62s %s\n' "  the same against listing and stat'ing alone" \
    "$(ratio "$TIME_second_small" "$TIME_stat_floor_small")"
printf '%-62s %s (goal <= 0.25)\n' "second search, small files: time / uncached search" \
    "$(ratio "$TIME_second_small" "$TIME_uncached_small")"
printf '%-62s %s (goal < 1.00)\n' "second search, distinct sizes: time / jdupes -r -q" \
    "$(ratio "$TIME_second_distinct" "$TIME_jdupes_distinct")"
printf '%-62s %s (goal <= 1.05)\n' "first search, empty cache: time / uncached search" \
    "$(ratio "$TIME_empty_cache_small" "$TIME_uncached_small")"
printf '%-62s %s\n' "load average while measuring" "$(cut -d' ' -f1-3 /proc/loadavg)"
