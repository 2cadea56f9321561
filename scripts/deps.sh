#!/usr/bin/env bash
# Installs the Debian 12 packages that building, testing and checking Pairsift
# need (scripts/test.sh, scripts/check.sh), skipping those already present.
# Uses sudo when not run as root.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config git
    qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev libgl-dev
    libssl-dev openssl libpcre2-dev libicu-dev libglib2.0-dev libsqlite3-dev
    qt6-qpa-plugins fonts-dejavu-core qt6-translations-l10n appstream
    # the fingerprint cache's tests mount squashfs images they make
    squashfs-tools
    # scripts/check.sh: the sanitizers' runtimes (gcc-12 brings them today;
    # named here because the checks cannot run without them) and the
    # formatter the tree follows.
    libasan8 libubsan1 libtsan2 clang-format-14
    btrfs-progs xfsprogs
    # the desktop entry's check, the completion tests' shells, and the
    # package: its dependencies (dpkg-shlibdeps finds libraries with file),
    # its check
    desktop-file-utils zsh fish dpkg-dev file lintian
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
