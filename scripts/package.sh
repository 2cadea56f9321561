#!/usr/bin/env bash
# Builds the Debian package of Pairsift: a Release build for /usr in its own
# folder, then cpack. Prints the package's path on its last line.
#
# Usage: scripts/package.sh [BUILD_DIR]
#   BUILD_DIR  the build folder (default build-package/); a new one is made
#              without the tests and benchmarks, an existing one (such as
#              scripts/check.sh's build-werror/) is built as it is configured.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-package}

scripts/deps.sh

options=(-DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr)
if command -v ccache >/dev/null; then
    options+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
if [ ! -f "$dir/CMakeCache.txt" ]; then
    options+=(-DPAIRSIFT_BUILD_TESTS=OFF -DPAIRSIFT_BUILD_BENCH=OFF)
fi
cmake -S . -B "$dir" -G Ninja "${options[@]}" >&2
cmake --build "$dir" >&2
# cpack names the package it made: "CPack: - package: PATH generated."
output=$(cd "$dir" && cpack -G DEB)
printf '%s\n' "$output" >&2
sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p' <<<"$output"
