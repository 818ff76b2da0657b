#!/usr/bin/env bash
# Installs what klot needs to build (Debian packages, only those missing) and builds it.
# Usage: tools/setup.sh [BUILD_DIR] [extra cmake options...]
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake g++ make pkg-config libpng-dev libsdl2-dev libgtest-dev libgmock-dev
          libbenchmark-dev xvfb xdotool imagemagick x11-utils x11-xkb-utils)
if [ -n "${KLOT_EXTRA_PACKAGES:-}" ]; then
    read -r -a extra <<<"$KLOT_EXTRA_PACKAGES"
    packages+=("${extra[@]}")
fi
tools/install_missing.sh "${packages[@]}"

build_dir="${1:-build}"
shift || true
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE="${KLOT_BUILD_TYPE:-Release}" "$@" >/dev/null
cmake --build "$build_dir" -j "$(nproc)"
