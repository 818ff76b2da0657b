#!/usr/bin/env bash
# The style CI holds: no include climbing out of its folder, clang-format over the tree, every
# warning an error under GCC and clang, and clang-tidy's checks (.clang-tidy) clean. Fails on
# the first stage with a finding.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"
export KLOT_EXTRA_PACKAGES="${KLOT_EXTRA_PACKAGES:-} clang-14 clang-format-14 clang-tidy-14 libclang-rt-14-dev"

echo "-- includes"
tools/check_includes.sh

echo "-- clang-format"
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format-14 --dry-run --Werror

echo "-- warnings as errors, GCC and clang"
# Both builds at once; each prints its own errors.
tools/setup.sh strict-gcc >/dev/null &
gcc_build=$!
tools/setup.sh strict-clang >/dev/null
wait "$gcc_build"

echo "-- clang-tidy"
# run-clang-tidy exits with 0 even on findings; a line with a check's name is one.
findings="$(run-clang-tidy-14 -quiet -p build-strict-clang -j "$jobs" "$PWD/src/" 2>/dev/null |
    sed 's/\x1b\[[0-9;]*m//g' | grep -E '^/.*: (warning|error): ' | sort -u || true)"
if [ -n "$findings" ]; then
    echo "$findings"
    exit 1
fi
