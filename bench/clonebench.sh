#!/usr/bin/env bash
# Space reclaimed by clones: pairsift-cli --clone against jdupes -B and
# duperemove -d on the same tree, a btrfs file system of its own, loop-mounted
# and made anew for every program: 2,000 files of 1 MiB in two folders, each
# content twice (2 GiB of duplicates, 1 GiB to reclaim), written byte by byte
# (no reflink copies). For each: the wall time (page cache dropped first) and
# the space the file system reports as freed, after a sync.
#
#   bench/clonebench.sh [BUILD_DIR] [WORK_DIR]
#
# BUILD_DIR defaults to ./build; WORK_DIR (default /tmp/pairsift-clonebench,
# never inside the repository) holds the 3 GiB image, removed at the end.
# Needs root (mount, drop_caches), btrfs-progs, jdupes, duperemove, GNU time:
#   apt-get install -y --no-install-recommends btrfs-progs jdupes duperemove time
# pairsift-cli runs with --no-cache, so it reads every file as the others do.
set -euo pipefail

build=$(realpath "${1:-build}")
work=${2:-/tmp/pairsift-clonebench}
cli=$build/bin/pairsift-cli
files=${FILES:-2000}

[ "$(id -u)" -eq 0 ] || { echo "needs root: it mounts a file system" >&2; exit 1; }
for tool in mkfs.btrfs jdupes duperemove /usr/bin/time python3; do
    command -v "$tool" >/dev/null || { echo "missing: $tool (see the header of $0)" >&2; exit 1; }
done
cmake --build "$build" --target pairsift-cli >/dev/null

mkdir -p "$work/mnt"
image=$work/btrfs.img
cleanup() {
    mountpoint -q "$work/mnt" && umount "$work/mnt"
    rm -rf "$work"
}
trap cleanup EXIT

# free_bytes: what the file system has free, once all is written.
free_bytes() {
    sync -f "$work/mnt"
    btrfs filesystem sync "$work/mnt" >/dev/null 2>&1 || true
    df -B1 --output=avail "$work/mnt" | tail -1 | tr -d ' '
}

# fresh_tree: a new file system holding the tree, mounted, caches dropped.
fresh_tree() {
    mountpoint -q "$work/mnt" && umount "$work/mnt"
    rm -f "$image"
    truncate -s 3G "$image"
    mkfs.btrfs -q -f "$image" >/dev/null 2>&1
    mount -o loop "$image" "$work/mnt"
    mkdir -p "$work/mnt/a" "$work/mnt/b"
    python3 - "$work/mnt" "$files" <<'PY'
import os, random, sys
root, files = sys.argv[1], int(sys.argv[2])
for k in range(files // 2):
    data = random.Random(k).randbytes(1 << 20)
    for folder in ("a", "b"):
        with open(os.path.join(root, folder, "f%04d.bin" % k), "wb") as out:
            out.write(data)
PY
    sync
    echo 3 > /proc/sys/vm/drop_caches
}

# run NAME COMMAND...: times COMMAND on a fresh tree and reports what it freed.
run() {
    local name=$1 before after wall
    shift
    fresh_tree
    before=$(free_bytes)
    /usr/bin/time -o "$work/time" -f "%e" "$@" >/dev/null 2>"$work/stderr" || true
    wall=$(tail -1 "$work/time")
    after=$(free_bytes)
    printf "%-40s %8s s %10.1f MiB freed\n" "$name" "$wall" \
        "$(awk "BEGIN{print ($after - $before) / 1048576}")"
}

echo "btrfs, $files files of 1 MiB in two folders, each content twice"
run "pairsift-cli --clone --no-cache" env XDG_CACHE_HOME="$work/cache" \
    "$cli" --clone --no-cache --quiet "$work/mnt/a" "$work/mnt/b"
run "jdupes -B -r" jdupes -B -r -q "$work/mnt/a" "$work/mnt/b"
run "duperemove -d -r" duperemove -d -r -q "$work/mnt/a" "$work/mnt/b"
