#!/usr/bin/env bash
# Renders the program's pictures from their SVG sources (needs rsvg-convert,
# Debian package librsvg2-bin). The PNGs are kept in the repository, so a build
# never needs this.
set -euo pipefail
cd "$(dirname "$0")"
for svg in src/*.svg; do
    name=$(basename "$svg" .svg)
    sizes="16 24 32 48"
    [ "$name" = pairsift ] && sizes="16 24 32 48 64 128 256"
    for size in $sizes; do
        rsvg-convert -w "$size" -h "$size" "$svg" -o "$name-$size.png"
    done
done
