#!/usr/bin/env bash
# Headless networked matches at the real pace over a slow, lossy link on this machine (the
# relay klot_lag_relay between the joiner and the host): one in lockstep (--rollback 0) and
# one that guesses (the default), one after the other in the same run. Prints each side's
# figures line, then a row a side: key to screen (the input delay, in frames), stalls a
# minute, frames played again a second and the processor time it took (its share of the
# wall clock).
# Usage: tools/netplay_lag.sh [ONE_WAY_MS [LOSS_PERCENT [FRAMES [BUILD_DIR]]]] (150 0 3600 build)
set -euo pipefail
cd "$(dirname "$0")/.."
delay="${1:-150}"
loss="${2:-0}"
frames="${3:-3600}"
build="${4:-build}"
klot="$PWD/$build/klot"
relay="$PWD/$build/tests/klot_lag_relay"
source tools/side_script.sh
need_built "$klot" "$relay"
work="$(mktemp -d /tmp/klot-lag-XXXXXX)"
end_at_exit "$work"
side_script "$frames" 400 17 a a z z a z >"$work/host.script"
side_script "$frames" 400 17 up down down up down >"$work/join.script"

# The figure after "WORD " in a figures line: "input delay 2" gives 2 for "input delay".
figure() { # line words...
    sed -n "s/.*$2 \([0-9.]*\).*/\1/p" <<<"$1"
}
# A side's row from its figures line and the processor seconds /usr/bin/time wrote.
side_row() { # mode side err_file time_file
    local line cpu seconds
    line="$(grep 'match over' "$3" || true)"
    [ -n "$line" ] || { echo "$1 $2: no figures: $(tail -n 1 "$3")" >&2; return 1; }
    cpu="$(awk '{ print $1 + $2 }' "$4")"
    seconds="$(sed -n 's/.* after \([0-9.]*\) s:.*/\1/p' <<<"$line")"
    local again
    again="$(sed -n 's/.*frames played again (\([0-9.]*\) a second).*/\1/p' <<<"$line")"
    printf '%-9s %-7s %8s frames %8s %10s %9s s (%s %%)\n' "$1" "$2" \
        "$(figure "$line" 'input delay')" \
        "$(sed -n 's/.*stalls (\([0-9.]*\) a minute).*/\1/p' <<<"$line")" "${again:--}" \
        "$cpu" "$(awk -v c="$cpu" -v s="$seconds" 'BEGIN { printf "%.1f", (s > 0 ? 100 * c / s : 0) }')"
}
play() { # mode rollback
    local mode="$1" rollback="$2"
    rm -f "$work"/*.err "$work"/*.rec "$work"/*.time "$work/relay.out"
    /usr/bin/time -f '%U %S' -o "$work/host.time" \
        "$klot" --headless --real-time --host 0 --rollback "$rollback" --max-frames "$frames" \
        --script "$work/host.script" --record "$work/host.rec" 2>"$work/host.err" &
    local host_pid=$!
    pids+=("$host_pid")
    wait_for grep -q "match code" "$work/host.err" || { cat "$work/host.err" >&2; exit 1; }
    local port code relay_pid relay_port
    port="$(sed -n 's/.*on port \([0-9]*\), match code.*/\1/p' "$work/host.err")"
    code="$(sed -n 's/.*, match code \([A-Z0-9]*\)$/\1/p' "$work/host.err" | head -n 1)"
    "$relay" "$port" "$delay" "$loss" >"$work/relay.out" &
    relay_pid=$!
    pids+=("$relay_pid")
    wait_for grep -q "^port " "$work/relay.out" || { echo "the relay did not start" >&2; exit 1; }
    relay_port="$(sed -n 's/^port //p' "$work/relay.out")"
    local join_status=0 host_status=0
    /usr/bin/time -f '%U %S' -o "$work/join.time" \
        "$klot" --headless --real-time --join "127.0.0.1:$relay_port" --code "$code" \
        --rollback "$rollback" --script "$work/join.script" --record "$work/join.rec" \
        2>"$work/join.err" || join_status=$?
    wait "$host_pid" || host_status=$?
    kill "$relay_pid" 2>/dev/null || true
    wait "$relay_pid" 2>/dev/null || true
    echo "$mode host:   $(grep 'match over' "$work/host.err" || tail -n 1 "$work/host.err")"
    echo "$mode joiner: $(grep 'match over' "$work/join.err" || tail -n 1 "$work/join.err")"
    if [ "$host_status" -ne 0 ] || [ "$join_status" -ne 0 ]; then
        echo "$mode: exit statuses $host_status and $join_status" >&2
        exit 1
    fi
    diff <(grep -v '^#' "$work/host.rec") <(grep -v '^#' "$work/join.rec") >/dev/null ||
        { echo "$mode: the two recordings differ" >&2; exit 1; }
    rows+=("$(side_row "$mode" host "$work/host.err" "$work/host.time")")
    rows+=("$(side_row "$mode" joiner "$work/join.err" "$work/join.time")")
}

rows=()
echo "link: $delay ms one way, $loss % lost each way, $frames frames"
play lockstep 0
play rollback 8
echo "mode      side    key to screen  stalls/min  again/s  processor"
printf '%s\n' "${rows[@]}"
