#!/usr/bin/env bash
# Instructions per frame of a headless rally, counted by callgrind: the autopilot's rally
# script is written once (game_bench keeps it), klot plays FRAMES of it and then one frame,
# and the difference is shared among the frames, so start-up and script reading drop out.
# Usage: tools/frame_instructions.sh [FRAMES] [KLOT]   (defaults 100000, build/klot)
set -euo pipefail
cd "$(dirname "$0")/.."
frames="${1:-100000}"
klot="${2:-build/klot}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
KLOT_RALLY_SCRIPT="$work/rally.txt" build/bench/game_bench \
    --benchmark_filter=BM_HeadlessRally >/dev/null 2>&1
instructions() {
    valgrind --tool=callgrind --callgrind-out-file="$work/out" "$klot" --headless \
        --clock 12:00:00.50 --script "$work/rally.txt" --max-frames "$1" 2>&1 >/dev/null |
        sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
many="$(instructions "$frames")"
one="$(instructions 1)"
echo "instructions per frame: $(((many - one) / (frames - 1)))"
