#!/usr/bin/env bash
# Builds the page into build-web/ (installing what is missing) and serves it on
# http://127.0.0.1:8080/, or a free port when that one is taken.
# Usage: tools/web.sh [--build] [PORT]    --build only builds.
set -euo pipefail
cd "$(dirname "$0")/.."

build_only=false
port=8080
for argument in "$@"; do
    case "$argument" in
        --build) build_only=true ;;
        [0-9]*) port="$argument" ;;
        *) echo "usage: tools/web.sh [--build] [PORT]" >&2; exit 2 ;;
    esac
done

# emscripten's compiler runs on node and needs acorn from Debian's node packages (the build
# finds it there itself); gzip and brotli compress the served files at build time, and
# rsvg-convert draws the app's icons.
tools/install_missing.sh cmake make emscripten node-acorn nodejs gzip brotli librsvg2-bin

emcmake cmake -S . -B build-web -DCMAKE_BUILD_TYPE=Release >/dev/null
. tools/quiet.sh
build_quietly build-web cmake --build build-web -j "$(nproc)"
if $build_only; then
    exit 0
fi
exec node tools/web_server.mjs build-web "$port"
