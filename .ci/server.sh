#!/usr/bin/env bash
# Matches through the match server across real address translation: the server in one network
# namespace (the internet), each player in a namespace of its own behind a router namespace
# that translates its addresses with iptables MASQUERADE and lets nothing new in from outside,
# as home routers do. First a match through a direct path (the routers keep a player's port,
# so the punches open them), then one through the relay (both routers give each destination
# a random port: no direct path can open). Both sides' recordings must be the same, and the
# same as the offline replay of either. Then, with a browser build, a page in a headless browser
# in one home against the desktop program in the other, through the server's WebSocket.
# Needs root; skips otherwise.
# Usage: [KLOT_SERVER_FRAMES=N] .ci/server.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
klot="$PWD/$build/klot"
server="$PWD/$build/klot-server"
frames="${KLOT_SERVER_FRAMES:-1500}"

if [ "$(id -u)" -ne 0 ]; then
    echo "match server test skipped: it needs root for network namespaces"
    exit 0
fi
for tool in iptables ip; do
    if ! command -v "$tool" >/dev/null; then
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq iptables iproute2 >/dev/null || true
        break
    fi
done
for tool in iptables ip; do
    command -v "$tool" >/dev/null || { echo "match server test skipped: no $tool here"; exit 0; }
done
[ -x "$klot" ] && [ -x "$server" ] || { echo "no $klot or $server: build first" >&2; exit 1; }

work="$(mktemp -d /tmp/klot-server-XXXXXX)"
tag="$$"
spaces=("ks-net-$tag" "ks-hr-$tag" "ks-hp-$tag" "ks-jr-$tag" "ks-jp-$tag")
net_ns="${spaces[0]}"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    for space in "${spaces[@]}"; do
        ip netns del "$space" 2>/dev/null || true
    done
    [ -n "${KLOT_SERVER_KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "match server test failed: $*" >&2
    exit 1
}
no_net() {
    echo "match server test skipped: this machine cannot build its networks: $*"
    exit 0
}
in_ns() { # namespace command...
    local space="$1"
    shift
    ip netns exec "$space" "$@"
}

for space in "${spaces[@]}"; do
    ip netns add "$space" || no_net "no network namespace"
    in_ns "$space" ip link set lo up
done
# A cable between two namespaces: its ends, each with its address.
cable() { # namespace-a name-a address-a namespace-b name-b address-b
    ip link add "$2" netns "$1" type veth peer name "$5" netns "$4" || no_net "no veth pair"
    in_ns "$1" ip addr add "$3" dev "$2"
    in_ns "$4" ip addr add "$6" dev "$5"
    in_ns "$1" ip link set "$2" up
    in_ns "$4" ip link set "$5" up
}
# The internet: the server's address is 10.80.0.1 (bound, so that it answers from the address
# asked, not from the cable's); the routers' public addresses are
# 10.80.1.2 and 10.80.2.2.
in_ns "$net_ns" ip addr add 10.80.0.1/32 dev lo
in_ns "$net_ns" sysctl -qw net.ipv4.ip_forward=1
# One player's home: a router with a public and a private side, and the player behind it.
home() { # number router player
    local n="$1" router="$2" player="$3"
    cable "$net_ns" "up$n" "10.80.$n.1/24" "$router" wan "10.80.$n.2/24"
    cable "$router" lan "192.168.$n.1/24" "$player" eth0 "192.168.$n.2/24"
    in_ns "$router" ip route add default via "10.80.$n.1"
    in_ns "$player" ip route add default via "192.168.$n.1"
    in_ns "$router" sysctl -qw net.ipv4.ip_forward=1
    # Nothing new comes in from outside; what answers what went out does.
    in_ns "$router" iptables -A FORWARD -i wan -m conntrack --ctstate ESTABLISHED,RELATED -j ACCEPT ||
        no_net "no iptables in a namespace"
    in_ns "$router" iptables -A FORWARD -i wan -j DROP
    in_ns "$router" iptables -A INPUT -i wan -m conntrack --ctstate ESTABLISHED,RELATED -j ACCEPT
    in_ns "$router" iptables -A INPUT -i wan -j DROP
}
home 1 "${spaces[1]}" "${spaces[2]}"
home 2 "${spaces[3]}" "${spaces[4]}"
# How each router translates: keeping the player's port where it can, or a random port for
# every destination.
translate() { # extra arguments of MASQUERADE...
    for router in "${spaces[1]}" "${spaces[3]}"; do
        in_ns "$router" iptables -t nat -F POSTROUTING
        in_ns "$router" iptables -t nat -A POSTROUTING -o wan -j MASQUERADE "$@" ||
            no_net "no MASQUERADE $*"
        in_ns "$router" conntrack -F 2>/dev/null || true
    done
}

ip netns exec "$net_ns" "$server" --bind 10.80.0.1 --port 27316 --ws-port 27317 >"$work/server.out" 2>"$work/server.err" &
server_pid=$!
pids+=("$server_pid")
for _ in $(seq 100); do
    grep -q "listening on" "$work/server.out" && break
    sleep 0.05
done
grep -q "listening on" "$work/server.out" || fail "the server did not start: $(cat "$work/server.err")"

source tools/side_script.sh
side_script "$frames" 80 13 a z z + a - >"$work/host.script"
side_script "$frames" 80 13 up down down up >"$work/join.script"

# One match from the two homes through the server; prints each side's words.
match() { # name
    local name="$1" status=0 host_status=0
    ip netns exec "${spaces[2]}" timeout 120 "$klot" --headless --real-time --speed 400 \
        --server 10.80.0.1 --host --clock 09:08:07.06 --max-frames "$frames" \
        --script "$work/host.script" --record "$work/$name-host.rec" \
        --state "$work/$name-host.json" 2>"$work/$name-host.err" &
    local host_pid=$!
    pids+=("$host_pid")
    for _ in $(seq 200); do
        grep -q "match code" "$work/$name-host.err" && break
        sleep 0.05
    done
    local code
    code="$(sed -n 's/.*, match code \([A-Z0-9]*\) .*/\1/p' "$work/$name-host.err" | head -n 1)"
    [ -n "$code" ] || fail "$name: the host got no code: $(cat "$work/$name-host.err")"
    in_ns "${spaces[4]}" timeout 120 "$klot" --headless --real-time --server 10.80.0.1 \
        --join "$code" --script "$work/join.script" --record "$work/$name-join.rec" \
        --state "$work/$name-join.json" 2>"$work/$name-join.err" || status=$?
    wait "$host_pid" || host_status=$?
    echo "$name host:   $(grep -v '^klot: \(hosting\|the other player joins\)' "$work/$name-host.err")"
    echo "$name joiner: $(cat "$work/$name-join.err")"
    [ "$host_status" -eq 0 ] && [ "$status" -eq 0 ] ||
        fail "$name: exit statuses $host_status and $status"
    diff <(grep -v '^#' "$work/$name-host.rec") <(grep -v '^#' "$work/$name-join.rec") >/dev/null ||
        fail "$name: the two recordings differ"
    "$klot" --headless --script "$work/$name-host.rec" --max-frames "$frames" \
        --state "$work/$name-replay.json" || fail "$name: the recording does not replay"
    cmp -s "$work/$name-replay.json" "$work/$name-host.json" ||
        fail "$name: the offline replay ends elsewhere than the match"
    cmp -s "$work/$name-join.json" "$work/$name-host.json" || fail "$name: the two sides end apart"
}

translate
in_ns "${spaces[2]}" ping -c 1 -W 2 10.80.0.1 >/dev/null || no_net "the host's home reaches no server"
in_ns "${spaces[4]}" ping -c 1 -W 2 10.80.0.1 >/dev/null || no_net "the joiner's home reaches no server"
match direct
if grep -q "match server carries" "$work/direct-host.err" "$work/direct-join.err"; then
    fail "direct: the match went through the relay although the routers keep ports"
fi
translate --random-fully
match relayed
grep -q "match server carries" "$work/relayed-join.err" ||
    fail "relayed: the joiner found a direct path through routers that give random ports"
# A page in a browser in the host's home against the desktop program in the joiner's, either
# way round: the page through the server's WebSocket, the program over UDP.
if [ -f build-web/klot.wasm ] && [ -d tests/web/node_modules ]; then
    translate
    KLOT_ONLINE_SERVER=10.80.0.1 KLOT_NATIVE_PREFIX="ip netns exec ${spaces[4]}" KLOT_NATIVE="$klot" \
        in_ns "${spaces[2]}" timeout 300 node --test --test-name-pattern='through klot-server' \
        tests/web/online.test.mjs >"$work/page.out" 2>&1 ||
        { cat "$work/page.out" >&2; fail "a page against the desktop program"; }
    grep -q '^# pass 2$' "$work/page.out" || { cat "$work/page.out" >&2; fail "the page's tests did not run"; }
    echo "page: a page behind one router against the desktop program behind the other, hosting and joining"
else
    echo "page across the routers skipped: no browser build (.ci/web.sh makes one)"
fi
kill -TERM "$server_pid"
wait "$server_pid" || fail "the server ended with status $?"
echo "server: $(tail -n 1 "$work/server.out")"
grep -q "relayed 0 messages" "$work/server.out" && fail "the server relayed nothing"
echo "match server test passed: a direct match and a relayed one, each recorded alike on both sides"
