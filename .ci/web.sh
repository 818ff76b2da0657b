#!/usr/bin/env bash
# The browser build in CI: builds it (and the native build it is compared with), then runs the
# node build against the native one and the page in headless Chromium, and prints the figures.
set -euo pipefail
cd "$(dirname "$0")/.."

missing=()
for package in chromium; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed"; then
        missing+=("$package")
    fi
done
command -v npm >/dev/null || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}" >&2
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi

tools/setup.sh build >/dev/null
tools/web.sh --build >/dev/null
(cd tests/web && npm ci --no-audit --no-fund --loglevel=error)

echo "== web tests"
node --test --test-concurrency="$(nproc)" tests/web/
echo "== web figures"
node bench/web_measure.mjs
