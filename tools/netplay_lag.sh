#!/usr/bin/env bash
# A headless networked match at the real pace over a slow, lossy link on this machine (the
# relay klot_lag_relay between the joiner and the host), printing each side's figures:
# input delay, stalls a minute, longest wait and bytes a second.
# Usage: tools/netplay_lag.sh [ONE_WAY_MS [LOSS_PERCENT [FRAMES [BUILD_DIR]]]] (150 0 3600 build)
set -euo pipefail
cd "$(dirname "$0")/.."
delay="${1:-150}"
loss="${2:-0}"
frames="${3:-3600}"
build="${4:-build}"
klot="$PWD/$build/klot"
relay="$PWD/$build/tests/klot_lag_relay"
for program in "$klot" "$relay"; do
    [ -x "$program" ] || { echo "no $program: build first" >&2; exit 1; }
done
work="$(mktemp -d /tmp/klot-lag-XXXXXX)"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
# Each side's keys: its paddle's and the pace keys at their frames, and keys for every serve.
side_script() { # keys...
    local keys=("$@") frame=3 i=0
    {
        for serve in $(seq 0 399); do echo "$((serve * 25)) key space"; done
        while [ "$frame" -lt "$frames" ]; do
            echo "$frame ahead ${keys[$((i % ${#keys[@]}))]}"
            i=$((i + 1))
            frame=$((frame + 5 + i % 17))
        done
    } | sort -s -n -k1,1
}
side_script a a z z a z >"$work/host.script"
side_script up down down up down >"$work/join.script"
wait_for() { for _ in $(seq 200); do "$@" && return 0; sleep 0.05; done; return 1; }

"$klot" --headless --real-time --host 0 --max-frames "$frames" --script "$work/host.script" \
    --record "$work/host.rec" 2>"$work/host.err" &
pids+=($!)
host_pid=$!
wait_for grep -q "match code" "$work/host.err" || { cat "$work/host.err" >&2; exit 1; }
port="$(sed -n 's/.*on port \([0-9]*\), match code.*/\1/p' "$work/host.err")"
code="$(sed -n 's/.*, match code \([A-Z0-9]*\)$/\1/p' "$work/host.err" | head -n 1)"
"$relay" "$port" "$delay" "$loss" >"$work/relay.out" &
pids+=($!)
wait_for grep -q "^port " "$work/relay.out" || { echo "the relay did not start" >&2; exit 1; }
relay_port="$(sed -n 's/^port //p' "$work/relay.out")"
join_status=0
"$klot" --headless --real-time --join "127.0.0.1:$relay_port" --code "$code" \
    --script "$work/join.script" --record "$work/join.rec" 2>"$work/join.err" || join_status=$?
host_status=0
wait "$host_pid" || host_status=$?
echo "link: $delay ms one way, $loss % lost each way, $frames frames"
echo "host:   $(cat "$work/host.err")"
echo "joiner: $(grep 'match over' "$work/join.err" || tail -n 1 "$work/join.err")"
if [ "$host_status" -ne 0 ] || [ "$join_status" -ne 0 ]; then
    echo "exit statuses $host_status and $join_status" >&2
    exit 1
fi
diff <(grep -v '^#' "$work/host.rec") <(grep -v '^#' "$work/join.rec") >/dev/null ||
    { echo "the two recordings differ" >&2; exit 1; }
