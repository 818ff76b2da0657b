#!/usr/bin/env bash
# Processor time of each side of a networked match over SECONDS of play: the host in a
# window on an X server of its own (Xvfb), the joiner headless at the wall clock's pace,
# reaching the host through the relay klot_lag_relay that holds each datagram ONE_WAY_MS;
# xdotool serves and moves the host's paddle twice a second, the joiner's script moves its
# own every 5 to 21 frames. One match in lockstep
# (--rollback 0), then one that guesses (the default), in the same run; a row each: the
# window's key to screen (its input delay, in frames), its stalls, the frames it played
# again, and both sides' processor time (from /proc/PID/stat) and share of the wall clock.
# Usage: tools/netplay_window_cpu.sh [SECONDS [ONE_WAY_MS [KLOT]]]   (defaults 60, 150, build/klot)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
one_way="${2:-150}"
klot="$(realpath "${3:-build/klot}")"
relay="$(dirname "$klot")/tests/klot_lag_relay"
source tools/side_script.sh
need_built "$klot" "$relay"
work="$(mktemp -d /tmp/klot-window-cpu-XXXXXX)"
end_at_exit "$work"
side_script "$((seconds * 80))" 0 17 up down down up down >"$work/joiner.script"
Xvfb -displayfd 3 -screen 0 1280x1024x24 3>"$work/display" 2>/dev/null &
pids+=($!)
wait_for test -s "$work/display" || { echo "Xvfb did not start" >&2; exit 1; }
DISPLAY=":$(cat "$work/display")"
export DISPLAY
export SDL_AUDIODRIVER=dummy XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
export XDG_PICTURES_DIR="$work/pictures" HOME="$work"
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)
share() { awk -v t="$1" -v hz="$hz" -v s="$seconds" 'BEGIN { printf "%.0f ms (%.1f %%)", 1000 * t / hz, 100 * t / hz / s }'; }
figure() { sed -n "s/.*$2 \([0-9.]*\).*/\1/p" <<<"$1"; }

play() { # mode rollback
    local mode="$1" rollback="$2"
    rm -f "$work"/*.err "$work/relay.out"
    "$klot" --host 0 --scale 1 --mute --rollback "$rollback" 2>"$work/host.err" &
    local host=$!
    pids+=("$host")
    wait_for grep -q "match code" "$work/host.err" || { cat "$work/host.err" >&2; exit 1; }
    local port code relay_pid relay_port joiner window
    port="$(sed -n 's/.*on port \([0-9]*\), match code.*/\1/p' "$work/host.err")"
    code="$(sed -n 's/.*, match code \([A-Z0-9]*\)$/\1/p' "$work/host.err" | head -n 1)"
    "$relay" "$port" "$one_way" 0 >"$work/relay.out" &
    relay_pid=$!
    pids+=("$relay_pid")
    wait_for grep -q "^port " "$work/relay.out" || { echo "the relay did not start" >&2; exit 1; }
    relay_port="$(sed -n 's/^port //p' "$work/relay.out")"
    "$klot" --headless --real-time --join "127.0.0.1:$relay_port" --code "$code" \
        --rollback "$rollback" --script "$work/joiner.script" 2>"$work/joiner.err" &
    joiner=$!
    pids+=("$joiner")
    window="$(xdotool search --sync --onlyvisible --name '^Z U B I' | head -1)"
    in_play() { xdotool getwindowname "$window" | grep -q "you: left"; }
    wait_for in_play ||
        { echo "$mode: the match did not start" >&2; exit 1; }
    xdotool key --window "$window" space
    local host_before joiner_before
    host_before=$(ticks "$host")
    joiner_before=$(ticks "$joiner")
    for _ in $(seq "$seconds"); do
        xdotool key --window "$window" space a
        sleep 0.5
        xdotool key --window "$window" z space
        sleep 0.5
    done
    local host_ticks=$(($(ticks "$host") - host_before))
    local joiner_ticks=$(($(ticks "$joiner") - joiner_before))
    for _ in $(seq 10); do
        kill -0 "$host" 2>/dev/null || break
        xdotool key --window "$window" Escape
        sleep 0.4
    done
    wait "$host" "$joiner" || true
    kill "$relay_pid" 2>/dev/null || true
    local line again
    line="$(grep 'match over' "$work/host.err" || tail -n 1 "$work/host.err")"
    echo "$mode window: $line"
    echo "$mode joiner: $(grep 'match over' "$work/joiner.err" || tail -n 1 "$work/joiner.err")"
    again="$(sed -n 's/.*frames played again (\([0-9.]*\) a second).*/\1/p' <<<"$line")"
    rows+=("$(printf '%-9s %8s frames %10s %8s   %-20s %s' "$mode" \
        "$(figure "$line" 'input delay')" \
        "$(sed -n 's/.*stalls (\([0-9.]*\) a minute).*/\1/p' <<<"$line")" "${again:--}" \
        "$(share "$host_ticks")" "$(share "$joiner_ticks")")")
}

rows=()
echo "link: $one_way ms one way, $seconds s of play a match"
play lockstep 0
play rollback 8
echo "mode      key to screen  stalls/min  again/s   window processor     joiner processor"
printf '%s\n' "${rows[@]}"
