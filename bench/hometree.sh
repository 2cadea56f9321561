#!/usr/bin/env bash
# A home folder's shape for a first Content search: a few hundred large files
# of sizes no other file has (photos and videos, >= 10 GB together) beside
# 50,000 small files, a fifth of them copies of others. Made once in TREE_DIR
# (default /tmp/pairsift-home-bench; about 11 GB), then timed by
# bench/candidatesearch.sh (default MODES=limited: cold under a read limit of
# 200 MB/s), which prints the bytes each search read from the disk: reading
# only the files that may have a copy leaves the large files unopened.
#
#   bench/hometree.sh [BUILD_DIR] [TREE_DIR]
#
# Needs openssl (the large files' content) and python3, and what
# bench/candidatesearch.sh needs.
set -euo pipefail

build=${1:-build}
tree=${2:-/tmp/pairsift-home-bench}
here=$(dirname "$0")

if [ ! -f "$tree.done" ]; then
    echo "making the home-like tree in $tree ..." >&2
    rm -rf "$tree"
    mkdir -p "$tree/Videos" "$tree/Documents"
    # 320 files from 20 MiB up, each 64 KiB and a byte larger than the one
    # before: about 10.1 GB, every size its own. Content from a keyed stream, so the
    # tree is the same on every machine and no two files share a block.
    for k in $(seq 0 319); do
        size=$((20 * 1024 * 1024 + k * (64 * 1024 + 1)))
        # openssl ends on the pipe head closes.
        { openssl enc -aes-128-ctr -nosalt -pass "pass:pairsift-$k" -pbkdf2 -in /dev/zero \
            2> /dev/null || true; } | head -c "$size" > "$tree/Videos/clip-$k.mp4"
    done
    python3 - "$tree/Documents" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(20261218)
made = []
for k in range(50000):
    folder = os.path.join(root, "folder-%03d" % (k % 500))
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "note-%05d.txt" % k)
    if made and k % 5 == 4:
        content = open(rng.choice(made), "rb").read()  # a copy
    else:
        content = rng.randbytes(rng.randint(1, 64 * 1024))
        made.append(path)
    with open(path, "wb") as out:
        out.write(content)
PY
    sync
    touch "$tree.done"
fi
MODES=${MODES:-limited} exec bash "$here/candidatesearch.sh" "$build" "$tree"
