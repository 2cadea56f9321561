#!/usr/bin/env bash
# A first Content search against the plain way of hashing the same files: the
# SHA-1-only program (pairsift-bench-sha1files: list, then hash on two threads
# with the engine's own reader), on the small-file and the large-file tree.
# Also counts what the threads of the search cost each other: futex calls
# (strace) and voluntary context switches (GNU time).
#
#   bench/firstsearch.sh [BUILD_DIR] [TREE_DIR]
#
# BUILD_DIR defaults to ./build, TREE_DIR to /tmp/pairsift-bench (the trees of
# bench/run.sh, made when missing; never inside the repository). Needs strace
# and GNU time:  apt-get install -y --no-install-recommends strace time
# (and uses perf, when present, for a second futex count).
# The two programs run in turns, REPEAT times each (default 5); each figure is
# the best wall time. Other work on the machine moves the figures: the load
# average is printed with them.
set -euo pipefail

build=$(realpath "${1:-build}")
trees=${2:-/tmp/pairsift-bench}
repeat=${REPEAT:-5}
cli=$build/bin/pairsift-cli
floor=$build/bench/pairsift-bench-sha1files

cmake --build "$build" --target pairsift-cli pairsift-bench-tree pairsift-bench-sha1files \
    >/dev/null
for tool in strace /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "missing: $tool (see the header of $0)" >&2; exit 1; }
done
source "$(dirname "$0")/trees.sh"
prepare_trees "$build" "$trees" small large
measure=$(mktemp)
trap 'rm -f "$measure"' EXIT

# run_timed NAME COMMAND...: one run; keeps the best wall time as TIME_<NAME>
# and, of that run, user+system seconds and voluntary and involuntary
# switches as CPU_, VOL_ and INVOL_<NAME>.
run_timed() {
    local name=$1 wall cpu vol invol best
    shift
    /usr/bin/time -o "$measure" -f "%e %U %S %w %c" "$@" > /dev/null 2>&1
    read -r wall user sys vol invol < <(tail -1 "$measure")
    cpu=$(awk "BEGIN{print $user + $sys}")
    best=TIME_$name
    if [ -z "${!best:-}" ] || awk "BEGIN{exit !($wall < ${!best})}"; then
        printf -v "TIME_$name" '%s' "$wall"
        printf -v "CPU_$name" '%s' "$cpu"
        printf -v "VOL_$name" '%s' "$vol"
        printf -v "INVOL_$name" '%s' "$invol"
    fi
}

# futex_calls COMMAND...: futex calls of all the command's threads. Under
# strace every call is slow, so threads that poll on a timer (the command
# line's progress) make more calls than they do untraced.
futex_calls() {
    strace -c -f -e trace=futex -o "$measure" "$@" > /dev/null 2>&1
    awk '$NF == "futex" { print $4 }' "$measure"
}

# futex_calls_untraced COMMAND...: the same counted by the kernel (perf), when
# this machine lets perf read system call events; else "n/a".
futex_calls_untraced() {
    if perf stat -x, -e syscalls:sys_enter_futex -o "$measure" "$@" > /dev/null 2>&1; then
        awk -F, '/sys_enter_futex/ { print $1 }' "$measure"
    else
        echo n/a
    fi
}

ratio() { awk "BEGIN{printf \"%.2f\", $1 / $2}"; }

report() {
    local name=$1
    local t=TIME_$name c=CPU_$name v=VOL_$name i=INVOL_$name
    printf '%-30s %7.2f s wall %7.2f s cpu %8d voluntary %8d involuntary switches\n' \
        "$name" "${!t}" "${!c}" "${!v}" "${!i}"
}

for kind in small large; do
    for _ in $(seq "$repeat"); do
        run_timed "sha1_only_$kind" "$floor" "$trees/$kind" 2
        run_timed "content_$kind" "$cli" --by content --no-cache "$trees/$kind"
    done
done

echo "small tree: $(cat "$trees/small.info"); large tree: $(cat "$trees/large.info")"
echo
for name in sha1_only_small content_small sha1_only_large content_large; do
    report "$name"
done
futex_small=$(futex_calls "$cli" --by content --no-cache "$trees/small")
futex_floor=$(futex_calls "$floor" "$trees/small" 2)
printf '%-30s %8s (SHA-1-only program: %s; untraced, by perf: %s)\n' \
    "futex calls, content, small" "$futex_small" "$futex_floor" \
    "$(futex_calls_untraced "$cli" --by content --no-cache "$trees/small")"

echo
echo "== against the goals =="
printf '%-58s %s (goal <= 0.90)\n' "content, small files: time / SHA-1-only on 2 threads" \
    "$(ratio "$TIME_content_small" "$TIME_sha1_only_small")"
printf '%-58s %s (goal <= 1.00)\n' "content, large files: time / SHA-1-only on 2 threads" \
    "$(ratio "$TIME_content_large" "$TIME_sha1_only_large")"
printf '%-58s %s (goal: hundreds)\n' "content, small files: futex calls" "$futex_small"
printf '%-58s %s\n' "load average while measuring" "$(cut -d' ' -f1-3 /proc/loadavg)"
