#!/usr/bin/env bash
# Renders the About window's pictures from their SVG sources (needs rsvg-convert,
# Debian package librsvg2-bin). The PNGs are kept in the repository, so a build
# never needs this.
set -euo pipefail
cd "$(dirname "$0")"
rsvg-convert -w 344 -h 105 banner.svg -o banner.png
rsvg-convert -w 12 -h 12 arrow.svg -o arrow.png
