#!/usr/bin/env bash
# A networked match over a slow, lossy link: two network namespaces joined by two VDE switches
# and a wire filter (40 ms +- 10 ms each way), nftables dropping 2 % of what arrives on each
# side. 5,000 frames at the real pace; both recordings must be the same. Prints each side's
# figures (input delay, stalls a minute, bytes a second). Needs root; skips otherwise.
# Usage: [KLOT_NETPLAY_FRAMES=N] [KLOT_NETPLAY_LOSS=PERCENT] .ci/netplay.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
klot="$PWD/$build/klot"
frames="${KLOT_NETPLAY_FRAMES:-5000}"
loss="${KLOT_NETPLAY_LOSS:-2}" # percent of what arrives on each side

if [ "$(id -u)" -ne 0 ]; then
    echo "netplay link test skipped: it needs root for network namespaces"
    exit 0
fi
for tool in vde_switch wirefilter nft ip ping; do
    if ! command -v "$tool" >/dev/null; then
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq vde2 nftables iproute2 \
            iputils-ping >/dev/null || true
        break
    fi
done
for tool in vde_switch wirefilter nft ip ping; do
    command -v "$tool" >/dev/null || { echo "netplay link test skipped: no $tool here"; exit 0; }
done
[ -x "$klot" ] || { echo "no $klot: build first" >&2; exit 1; }

work="$(mktemp -d /tmp/klot-netplay-XXXXXX)"
host_ns="klot-host-$$"
join_ns="klot-join-$$"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    ip netns del "$host_ns" 2>/dev/null || true
    ip netns del "$join_ns" 2>/dev/null || true
    [ -n "${KLOT_NETPLAY_KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "netplay link test failed: $*" >&2
    exit 1
}
# A machine that cannot build the link (no tap device, no namespaces) cannot run the test;
# once the link carries packets, anything that goes wrong is the game's.
no_link() {
    echo "netplay link test skipped: this machine cannot build its link: $*"
    exit 0
}
# Waits up to five seconds for a condition to hold.
wait_for() { # command...
    for _ in $(seq 100); do
        "$@" && return 0
        sleep 0.05
    done
    return 1
}
switch_ready() { # namespace
    [ -s "$work/$1.pid" ] && [ -S "$work/$1.ctl/ctl" ] && ip netns exec "$1" ip link show tap0 >/dev/null 2>&1
}

# One namespace with a switch whose tap is its only way out.
make_side() { # namespace address
    ip netns add "$1" || no_link "no network namespace"
    ip netns exec "$1" ip link set lo up
    ip netns exec "$1" vde_switch -s "$work/$1.ctl" -t tap0 --daemon -p "$work/$1.pid" ||
        no_link "no VDE switch with a tap device"
    # The wire filter can join a switch only once its control socket is there.
    wait_for switch_ready "$1" || no_link "the switch in $1 did not start"
    pids+=("$(cat "$work/$1.pid")")
    ip netns exec "$1" ip addr add "$2/24" dev tap0
    ip netns exec "$1" ip link set tap0 up
    ip netns exec "$1" nft -f - <<NFT || no_link "no nftables"
table inet klot_loss {
    chain arriving {
        type filter hook input priority 0; policy accept;
        iifname "tap0" numgen random mod 100 < $loss drop
    }
}
NFT
}
make_side "$host_ns" 10.77.0.1
make_side "$join_ns" 10.77.0.2
# The wire filter between the two switches; it is started again if no packet crosses it.
start_wire() {
    rm -f "$work/wire.pid"
    wirefilter -v "$work/$host_ns.ctl:$work/$join_ns.ctl" -d 40+10 --daemon -p "$work/wire.pid" ||
        no_link "no wire filter"
    wait_for test -s "$work/wire.pid" || no_link "the wire filter did not start"
    pids+=("$(cat "$work/wire.pid")")
}
# A match starts only over a link that carries packets: a host would wait for ever.
link_up() { ip netns exec "$join_ns" ping -c 1 -W 1 10.77.0.1 >/dev/null 2>&1; }
crossed=false
for attempt in 1 2 3; do
    start_wire
    for _ in $(seq 10); do
        link_up && crossed=true && break
    done
    $crossed && break
    kill "$(cat "$work/wire.pid")" 2>/dev/null || true
    [ "$attempt" -eq 3 ] || echo "no packet crossed the wire filter; starting it again"
done
$crossed || no_link "no packet crosses the link between $host_ns and $join_ns"
ip netns exec "$join_ns" ping -c 3 -i 0.2 -W 2 10.77.0.1 | tail -n 1 || true

source tools/side_script.sh
side_script "$frames" 400 17 a a z z + a - z >"$work/host.script"
side_script "$frames" 400 17 up down down up - + up >"$work/join.script"

# Real time: 5,000 frames take 84 s; neither side may wait longer than four minutes.
ip netns exec "$host_ns" timeout 240 "$klot" --headless --real-time --host 0 --max-frames "$frames" \
    --script "$work/host.script" --record "$work/host.rec" 2>"$work/host.err" &
host_pid=$!
pids+=("$host_pid")
wait_for grep -q "match code" "$work/host.err" || fail "the host did not start: $(cat "$work/host.err")"
port="$(sed -n 's/.*on port \([0-9]*\), match code.*/\1/p' "$work/host.err")"
code="$(sed -n 's/.*, match code \([A-Z0-9]*\)$/\1/p' "$work/host.err" | head -n 1)"
join_status=0
ip netns exec "$join_ns" timeout 240 "$klot" --headless --real-time --join "10.77.0.1:$port" \
    --code "$code" --script "$work/join.script" --record "$work/join.rec" \
    2>"$work/join.err" || join_status=$?
host_status=0
wait "$host_pid" || host_status=$?

echo "host:   $(grep -v '^klot: \(hosting\|the other player joins\)' "$work/host.err")"
echo "joiner: $(cat "$work/join.err")"
if [ "$host_status" -ne 0 ] || [ "$join_status" -ne 0 ]; then
    echo "netplay link test failed: exit statuses $host_status and $join_status" >&2
    exit 1
fi
if ! diff <(grep -v '^#' "$work/host.rec") <(grep -v '^#' "$work/join.rec") >/dev/null; then
    echo "netplay link test failed: the two recordings differ" >&2
    exit 1
fi
echo "netplay link test passed: $frames frames, the same recording on both sides"
