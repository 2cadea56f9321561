# Sourced by the benchmark scripts: makes the deterministic trees once and
# warms the page cache, so every figure is for cached trees.
#
#   prepare_trees BUILD_DIR TREE_DIR KIND...   (KIND: small, large, distinct, deep)
prepare_trees() {
    local build=$1 trees=$2 kind
    shift 2
    mkdir -p "$trees"
    for kind in "$@"; do
        if [ ! -f "$trees/$kind.done" ]; then
            echo "making the $kind tree in $trees/$kind ..." >&2
            rm -rf "${trees:?}/$kind"
            "$build/bench/pairsift-bench-tree" "$kind" "$trees/$kind" > "$trees/$kind.info"
            touch "$trees/$kind.done"
        fi
        # The deep tree's paths are too long for cat; its best of three runs
        # is warm.
        [ "$kind" = deep ] || find "$trees/$kind" -type f -exec cat {} + > /dev/null
    done
}
