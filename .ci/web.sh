#!/usr/bin/env bash
# The browser build in CI: builds it (and the native build it is compared with), then runs the
# node build against the native one and the page in headless Chromium, and prints the figures.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(chromium)
command -v npm >/dev/null || packages+=(npm) # node's own packages may bring npm already
tools/install_missing.sh "${packages[@]}"

tools/setup.sh release >/dev/null
tools/web.sh --build >/dev/null
(cd tests/web && npm ci --no-audit --no-fund --loglevel=error)

echo "== web tests"
node --test --test-concurrency="$(nproc)" tests/web/
echo "== web figures"
node bench/web_measure.mjs
