#!/usr/bin/env bash
# Sets up, builds and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh release
# A test whose own X server lost a race for its display under load runs again.
ctest --preset release --repeat until-pass:2 -j "$(nproc)"
