#!/usr/bin/env bash
# Renders the feedback window's pictures from their SVG sources (needs
# rsvg-convert, Debian package librsvg2-bin). The PNGs are kept in the
# repository, so a build never needs this.
set -euo pipefail
cd "$(dirname "$0")"
for name in like dislike; do
    for size in 32 64; do
        rsvg-convert -w "$size" -h "$size" "$name.svg" -o "$name-$size.png"
    done
done
