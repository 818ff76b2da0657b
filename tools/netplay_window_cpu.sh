#!/usr/bin/env bash
# Processor time of each side of a networked match over SECONDS of play: the host in a
# window on an X server of its own (Xvfb), the joiner headless at the wall clock's pace, both
# on 127.0.0.1; xdotool serves and moves the host's paddle twice a second.
# Usage: tools/netplay_window_cpu.sh [SECONDS] [KLOT]   (defaults 20, build/klot)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-20}"
klot="$(realpath "${2:-build/klot}")"
work="$(mktemp -d)"
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true; rm -rf "$work"' EXIT
Xvfb -displayfd 3 -screen 0 1280x1024x24 3>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"
SDL_AUDIODRIVER=dummy "$klot" --host 0 --scale 1 --mute 2>"$work/host.err" &
host=$!
pids+=($host)
for _ in $(seq 100); do grep -q "match code" "$work/host.err" && break; sleep 0.1; done
port="$(grep -o 'port [0-9]*' "$work/host.err" | head -1 | cut -d' ' -f2)"
code="$(grep -o 'code [A-Z0-9]*' "$work/host.err" | head -1 | cut -d' ' -f2)"
"$klot" --headless --real-time --join "127.0.0.1:$port" --code "$code" 2>"$work/joiner.err" &
joiner=$!
pids+=($joiner)
window="$(xdotool search --sync --onlyvisible --name '^Z U B I' | head -1)"
xdotool key --window "$window" space
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
host_before=$(ticks $host)
joiner_before=$(ticks $joiner)
for _ in $(seq "$seconds"); do
    xdotool key --window "$window" space a
    sleep 0.5
    xdotool key --window "$window" z space
    sleep 0.5
done
hz=$(getconf CLK_TCK)
echo "in ${seconds} s of play: host (window) $(((($(ticks $host) - host_before) * 1000) / hz)) ms," \
     "joiner (headless) $(((($(ticks $joiner) - joiner_before) * 1000) / hz)) ms of processor time"
for _ in 1 2 3 4 5; do
    kill -0 $host 2>/dev/null || break
    xdotool key --window "$window" Escape
    sleep 0.4
done
wait $host $joiner || true
tail -1 "$work/host.err"
tail -1 "$work/joiner.err"
