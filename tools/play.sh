#!/usr/bin/env bash
# Sets up, builds and starts the game in a window; options are passed on to klot.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh build >&2
exec build/klot "$@"
