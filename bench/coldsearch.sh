#!/usr/bin/env bash
# The first Content search of a cold disk, the page cache emptied before every
# run: pairsift-cli with its own choice of read depth against jdupes and against
# every depth of a sweep (--io-depth 1 to 32) on the small-file tree; against
# an earlier build's default on both trees, cold and warm (BASE_CLI); and
# whether a search leaves the page cache as it found it (fincore).
#
#   bench/coldsearch.sh [BUILD_DIR] [TREE_DIR]
#
# BUILD_DIR defaults to ./build, TREE_DIR to /tmp/pairsift-bench (the trees of
# bench/run.sh, made when missing; never inside the repository).
# BASE_CLI=PATH names the pairsift-cli of an earlier build (for instance of the
# main branch, built in a folder of its own) for the comparisons with it;
# without it they are left out. REPEAT (default 3) rounds are run; each figure
# is the median over the rounds, each ratio the median of the ratios within a
# round (both programs under the same load). Other work on the machine moves
# the figures: the load average is printed with them.
#
# Needs root (it writes /proc/sys/vm/drop_caches), jdupes, fincore and GNU time:
#   apt-get install -y --no-install-recommends jdupes util-linux time
set -euo pipefail

build=$(realpath "${1:-build}")
trees=${2:-/tmp/pairsift-bench}
repeat=${REPEAT:-3}
cli=$build/bin/pairsift-cli
base=${BASE_CLI:-}

[ "$(id -u)" = 0 ] || { echo "$0 needs root, to empty the page cache" >&2; exit 1; }
for tool in jdupes fincore /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "missing: $tool (see the header of $0)" >&2; exit 1; }
done
cmake --build "$build" --target pairsift-cli pairsift-bench-tree >/dev/null
source "$(dirname "$0")/trees.sh"
prepare_trees "$build" "$trees" small large
measure=$(mktemp)
trap 'rm -f "$measure"' EXIT
small=$trees/small
large=$trees/large
depths=(1 2 4 8 16 32)

drop_caches() { sync; echo 3 > /proc/sys/vm/drop_caches; }

# timed NAME COMMAND...: one run's wall seconds appended to the list T_<NAME>.
timed() {
    local name=$1 list
    shift
    /usr/bin/time -o "$measure" -f "%e" "$@" > /dev/null 2>&1 || true
    list=T_$name
    printf -v "T_$name" '%s %s' "${!list:-}" "$(tail -1 "$measure")"
}
cold() { drop_caches; timed "$@"; }

median() { tr ' ' '\n' | sed '/^$/d' | sort -g | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
# nth N LIST: the Nth figure of a list.
nth() { echo "$2" | awk -v n="$1" '{print $n}'; }
# pair_ratios A B: the ratios of the figures of two lists, round by round.
pair_ratios() {
    local a=T_$1 b=T_$2 i
    for i in $(seq "$repeat"); do
        awk "BEGIN{printf \"%.4f \", $(nth "$i" "${!a}") / $(nth "$i" "${!b}")}"
    done
}
show() {
    local list=T_$1
    printf '%-34s %7.2f s   (runs:%s)\n' "$1" "$(echo "${!list}" | median)" "${!list}"
}
goal() { printf '%-62s %s (goal %s)\n' "$1" "$(echo "$2" | median)" "$3"; }

echo "small tree: $(cat "$trees/small.info"); large tree: $(cat "$trees/large.info")"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for round in $(seq "$repeat"); do
    echo "round $round of $repeat ..." >&2
    cold default "$cli" -q --no-cache "$small"
    cold jdupes jdupes -r -q "$small"
    for depth in "${depths[@]}"; do
        cold "depth_$depth" "$cli" -q --no-cache --io-depth "$depth" "$small"
    done
    [ -z "$base" ] || cold base "$base" -q --no-cache "$small"
    cold large "$cli" -q --no-cache "$large"
    [ -z "$base" ] || cold base_large "$base" -q --no-cache "$large"
done

echo
echo "== cold, 200,000 small files =="
show default
show jdupes
for depth in "${depths[@]}"; do show "depth_$depth"; done
[ -z "$base" ] || show base
# The best depth of each round, and the default against it.
T_best_depth=""
for round in $(seq "$repeat"); do
    best=""
    for depth in "${depths[@]}"; do
        list=T_depth_$depth
        t=$(nth "$round" "${!list}")
        if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; fi
    done
    T_best_depth="$T_best_depth $best"
done
show best_depth
echo
echo "== cold, 200 files of 1-64 MiB =="
show large
[ -z "$base" ] || show base_large

if [ -n "$base" ]; then
    echo
    echo "== warm (the page cache holds the tree), first search without the fingerprint cache =="
    for tree in small large; do
        # Brings the tree in (a search would not: it leaves the cache as found).
        find "$trees/$tree" -type f -exec cat {} + > /dev/null
        for _ in $(seq "$((repeat + 2))"); do
            timed "warm_$tree" "$cli" -q --no-cache "$trees/$tree"
            timed "warm_base_$tree" "$base" -q --no-cache "$trees/$tree"
        done
        show "warm_$tree"
        show "warm_base_$tree"
    done
fi

echo
echo "== the page cache after a cold search of the large-file tree =="
mapfile -t files < <(find "$large" -type f | sort)
kept=${files[0]}
drop_caches
cat "$kept" > /dev/null # a file the person had in the cache
before=$(fincore -b -n -r -o RES,SIZE "$kept" | awk '{printf "%.1f", 100 * $1 / $2}')
"$cli" -q --no-cache "$large" > /dev/null 2>&1 || true
kept_after=$(fincore -b -n -r -o RES,SIZE "$kept" | awk '{printf "%.1f", 100 * $1 / $2}')
cold_after=$(fincore -b -n -r -o RES,SIZE "${files[@]:1}" |
    awk '{res += $1; size += $2} END {printf "%.1f", 100 * res / size}')
echo "the file cached before: ${before}% resident before the search, ${kept_after}% after"
echo "the $(( ${#files[@]} - 1 )) files read cold: ${cold_after}% of their bytes resident after"

echo
echo "== against the goals =="
repeat_saved=$repeat
goal "cold, small files: default / jdupes -r -q" "$(pair_ratios default jdupes)" "<= 0.65"
goal "cold, small files: default / best --io-depth of the round" \
    "$(pair_ratios default best_depth)" "<= 1.05"
if [ -n "$base" ]; then
    goal "cold, large files: default / the earlier build's" "$(pair_ratios large base_large)" "<= 1.00"
    repeat=$((repeat_saved + 2))
    goal "warm, small files: default / the earlier build's" \
        "$(pair_ratios warm_small warm_base_small)" "<= 1.03"
    goal "warm, large files: default / the earlier build's" \
        "$(pair_ratios warm_large warm_base_large)" "<= 1.03"
    repeat=$repeat_saved
fi
printf '%-62s %s (goal >= 90)\n' "page cache: the file cached before, % resident after" "$kept_after"
printf '%-62s %s (goal <= 10)\n' "page cache: the files read cold, % resident after" "$cold_after"
printf '%-62s %s\n' "load average after" "$(cut -d' ' -f1-3 /proc/loadavg)"
