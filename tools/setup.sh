#!/usr/bin/env bash
# Installs what klot needs to build (Debian packages, only those missing) and builds it; the
# build's output goes into BUILD_DIR/build.log, printed only when the build fails.
# Usage: tools/setup.sh [PRESET | BUILD_DIR] [extra cmake options...]
#        tools/setup.sh --install-only   (the packages, no build)
# PRESET names a configure preset of CMakePresets.json (release, the default, debug,
# sanitize, fuzz, strict-gcc, strict-clang); any other word is a build folder, configured
# with CMAKE_BUILD_TYPE=${KLOT_BUILD_TYPE:-Release}.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake g++ make pkg-config libpng-dev libgif-dev zlib1g-dev libsdl2-dev libx11-dev libgtest-dev libgmock-dev
          libbenchmark-dev libenet-dev libwebsockets-dev libinih-dev help2man librsvg2-bin dpkg-dev xvfb xdotool
          imagemagick x11-utils x11-xkb-utils)
if [ -n "${KLOT_EXTRA_PACKAGES:-}" ]; then
    read -r -a extra <<<"$KLOT_EXTRA_PACKAGES"
    packages+=("${extra[@]}")
fi
tools/install_missing.sh "${packages[@]}"

if [ "${1:-}" = "--install-only" ]; then
    exit 0
fi
target="${1:-release}"
shift || true
if grep -q "^ *\"name\": \"$target\"," CMakePresets.json; then
    cmake --preset "$target" "$@" >/dev/null
    folder="build"
    [ "$target" = release ] || folder="build-$target"
    build=(cmake --build --preset "$target" -j "$(nproc)")
else
    cmake -S . -B "$target" -DCMAKE_BUILD_TYPE="${KLOT_BUILD_TYPE:-Release}" "$@" >/dev/null
    folder="$target"
    build=(cmake --build "$target" -j "$(nproc)")
fi
# The build's lines go into its folder's build.log, and are printed only when it fails.
. tools/quiet.sh
build_quietly "$folder" "${build[@]}"
