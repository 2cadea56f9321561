#!/usr/bin/env bash
# Whether listing several folders at once would speed up a cold first
# Content search of one tree (default /usr) on this machine, measured before
# building it into the walk:
#
#   walk        a cold `find TREE -printf %s` (one thread lists and stats
#               every entry, as pairsift's walk does)
#   walk xN     the same split over the tree's folders two levels down,
#               PARALLEL (default 8) finds at a time
#   search      a cold pairsift-cli search reading only possible copies
#   search+     the same with a cold `find` started beside it: the folders
#               and inodes reach the page cache ahead of the search's walk,
#               as a walk that lists folders ahead of itself would bring them
#
# Each figure is the median of REPEAT (default 5) runs, the page cache
# emptied before every run. Where "walk xN" is not clearly faster than
# "walk", and "search+" not clearly faster than "search", listing ahead has
# nothing to win on this machine's disk and cores.
#
#   bench/walkahead.sh [BUILD_DIR] [TREE]
#
# Needs root (it writes /proc/sys/vm/drop_caches).
set -euo pipefail

build=$(realpath "${1:-build}")
tree=${2:-/usr}
repeat=${REPEAT:-5}
parallel=${PARALLEL:-8}
cli=$build/bin/pairsift-cli

[ "$(id -u)" = 0 ] || { echo "needs root: it empties the page cache" >&2; exit 1; }
cmake --build "$build" --target pairsift-cli >/dev/null

drop_caches() { sync; echo 3 > /proc/sys/vm/drop_caches; }
seconds() {
    local start end
    start=$(date +%s.%N)
    "$@" > /dev/null 2>&1 || true
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN {printf "%.2f", b - a}'
}
median() { tr ' ' '\n' | sed '/^$/d' | sort -g | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }

walk() { find "$tree" -printf '%s\n'; }
walk_parallel() {
    # The files of the first two levels, then every folder two levels down
    # walked by its own find, PARALLEL at a time.
    find "$tree" -maxdepth 2 -printf '%s\n'
    find "$tree" -mindepth 2 -maxdepth 2 -type d -print0 |
        xargs -0 -r -P "$parallel" -I{} find {} -printf '%s\n'
}
search() { "$cli" --no-cache -q "$tree"; }
search_beside_walk() {
    walk > /dev/null 2>&1 &
    local ahead=$!
    "$cli" --no-cache -q "$tree" || true
    kill "$ahead" 2>/dev/null || true
    wait "$ahead" 2>/dev/null || true
}

declare -A runs
for _ in $(seq "$repeat"); do
    for name in walk walk_parallel search search_beside_walk; do
        drop_caches
        runs[$name]+=" $(seconds "$name")"
    done
done
echo "== $tree, cold (median of $repeat; $(nproc) cores; load:$(cut -d' ' -f1-3 /proc/loadavg))"
printf '%-11s %6s s   (runs:%s)\n' walk "$(echo "${runs[walk]}" | median)" "${runs[walk]}"
printf '%-11s %6s s   (runs:%s)\n' "walk x$parallel" "$(echo "${runs[walk_parallel]}" | median)" \
    "${runs[walk_parallel]}"
printf '%-11s %6s s   (runs:%s)\n' search "$(echo "${runs[search]}" | median)" "${runs[search]}"
printf '%-11s %6s s   (runs:%s)\n' search+ "$(echo "${runs[search_beside_walk]}" | median)" \
    "${runs[search_beside_walk]}"
