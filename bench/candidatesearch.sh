#!/usr/bin/env bash
# A first Content search that reads only the files that may have a copy
# (pairsift-cli's default when it writes no --files-csv) against one that
# reads every file (--read-every-file) and against jdupes -r -q, on one tree
# (default /usr): wall seconds and bytes read from the disk (GNU time's %I,
# in 512-byte blocks, turned into MB), warm (the tree in the page cache),
# cold (the page cache emptied before every run) and cold under a read limit
# (LIMIT_BPS bytes a second, default 200 MB/s) put on the tree's disk with
# the cgroup v1 blkio controller. pairsift-cli runs with --no-cache, so every
# search is a first one.
#
#   bench/candidatesearch.sh [BUILD_DIR] [TREE]
#
# REPEAT (default 3) rounds are run, the three programs one after the other
# in each; each figure is the median over the rounds. MODES (default
# "warm cold limited") picks the sections. Other work on the machine moves the
# figures: the load average is printed with them.
#
# Needs jdupes and GNU time; cold and limited need root (they write
# /proc/sys/vm/drop_caches and the blkio controller at /sys/fs/cgroup/blkio):
#   apt-get install -y --no-install-recommends jdupes time
set -euo pipefail

build=$(realpath "${1:-build}")
tree=${2:-/usr}
repeat=${REPEAT:-3}
modes=${MODES:-warm cold limited}
limit=${LIMIT_BPS:-209715200}
cli=$build/bin/pairsift-cli

for tool in jdupes /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "missing: $tool (see the header of $0)" >&2; exit 1; }
done
cmake --build "$build" --target pairsift-cli >/dev/null
measure=$(mktemp)
cgroup=/sys/fs/cgroup/blkio/pairsift-candidatesearch
cleanup() {
    rm -f "$measure"
    [ -d "$cgroup" ] && rmdir "$cgroup" 2>/dev/null || true
}
trap cleanup EXIT

drop_caches() { sync; echo 3 > /proc/sys/vm/drop_caches; }

# The whole disk under the tree, as MAJOR:MINOR.
disk_of() {
    local source parent
    source=$(findmnt -no SOURCE -T "$1")
    parent=$(lsblk -no PKNAME "$source" | head -1)
    cat "/sys/block/${parent:-$(basename "$source")}/dev"
}

# run MODE NAME COMMAND...: one run; its seconds and MB read are appended to
# the lists T_<NAME> and R_<NAME>.
run() {
    local mode=$1 name=$2 list
    shift 2
    [ "$mode" = warm ] || drop_caches
    if [ "$mode" = limited ]; then
        /usr/bin/time -o "$measure" -f "%e %I" \
            sh -c 'echo $$ > "$0/cgroup.procs" && exec "$@"' "$cgroup" "$@" \
            > /dev/null 2>&1 || true
    else
        /usr/bin/time -o "$measure" -f "%e %I" "$@" > /dev/null 2>&1 || true
    fi
    read -r seconds blocks < <(tail -1 "$measure")
    list=T_$name
    printf -v "T_$name" '%s %s' "${!list:-}" "$seconds"
    list=R_$name
    printf -v "R_$name" '%s %s' "${!list:-}" "$(awk -v b="$blocks" 'BEGIN {printf "%.0f", b * 512 / 1e6}')"
}

median() { tr ' ' '\n' | sed '/^$/d' | sort -g | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }

for mode in $modes; do
    if [ "$mode" != warm ] && [ "$(id -u)" != 0 ]; then
        echo "$mode: needs root, left out" >&2
        continue
    fi
    if [ "$mode" = limited ]; then
        mkdir -p "$cgroup"
        echo "$(disk_of "$tree") $limit" > "$cgroup/blkio.throttle.read_bps_device"
    fi
    [ "$mode" = warm ] && find "$tree" -type f -exec cat {} + > /dev/null 2>&1 || true
    for name in candidates every jdupes; do
        unset "T_$name" "R_$name"
    done
    for _ in $(seq "$repeat"); do
        run "$mode" candidates "$cli" --no-cache -q "$tree"
        run "$mode" every "$cli" --no-cache --read-every-file -q "$tree"
        run "$mode" jdupes jdupes -r -q "$tree"
    done
    echo "== $tree, $mode (median of $repeat; load:$(cut -d' ' -f1-3 /proc/loadavg))"
    for name in candidates every jdupes; do
        t=T_$name
        r=R_$name
        printf '%-11s %8s s %8s MB read   (runs: %s)\n' "$name" \
            "$(echo "${!t}" | median)" "$(echo "${!r}" | median)" "${!t# }"
    done
done
