#!/usr/bin/env bash
# Builds the Debian packages klot_VERSION_ARCH.deb and klot-server_VERSION_ARCH.deb into
# build-package/ and prints their paths, the game's first.
# Installs what it needs (Debian packages, only those missing), like tools/setup.sh.
# Usage: tools/package.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${1:-build-package}"

tools/setup.sh --install-only
# The distribution's own compiler and linker hardening, as its packages are built with.
export DEB_BUILD_MAINT_OPTIONS="hardening=+all"
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
ldflags="$(dpkg-buildflags --get LDFLAGS)"

KLOT_BUILD_TYPE=Release tools/setup.sh "$build_dir" \
    -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_BINDIR=games \
    -DKLOT_TESTS=OFF -DKLOT_BENCH=OFF \
    -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_MODULE_LINKER_FLAGS="$ldflags" >&2
(cd "$build_dir" && cpack -G DEB >&2)
ls "$PWD/$build_dir"/klot_*.deb
ls "$PWD/$build_dir"/klot-server_*.deb
