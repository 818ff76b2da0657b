#!/usr/bin/env bash
# Sets up, builds and runs every test, once each: a test that fails fails the run. Quiet when
# all pass (one line of progress at a terminal); the whole output is in build/test.log, and
# when a test fails, the output of each failed test and the summary are printed.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh release
. tools/quiet.sh
log=build/test.log
if quietly "testing" "$log" ctest --preset release -j "$(nproc)"; then
    grep -E "tests passed|Total Test time" "$log"
    exit 0
fi
# Everything but the lines of the tests that started and passed.
grep -vE "^ +Start +[0-9]+: |Test +#[0-9]+: .* Passed +[0-9.]+ sec$" "$log" || true
echo "(the whole output: $log)"
exit 1
