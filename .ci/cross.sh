#!/usr/bin/env bash
# The same game on another processor: cross-builds klot for aarch64 (headless, Debian's cross
# compiler and arm64 libraries), checks that it holds no fused multiply-add, records long
# matches with the native x86-64 build (the computer on both sides at every level, and random
# keys from a fixed seed), verifies each recording with the aarch64 build under qemu-user and
# compares the state and screen where it stopped, byte for byte, with the native ones.
# Usage: [KLOT_CROSS_FRAMES=N] [KLOT_CROSS_JOBS=N] .ci/cross.sh [BUILD_DIR]
#        BUILD_DIR: the native build (build); N frames a recording (300000); N compile jobs (all cores)
set -euo pipefail
cd "$(dirname "$0")/.."
native="$PWD/${1:-build}/klot"
frames="${KLOT_CROSS_FRAMES:-300000}"
cross_build="$PWD/build-aarch64"
work="$cross_build/cross-check"
started=$SECONDS

fail() {
    echo "cross check FAILED: $*" >&2
    exit 1
}
[ -x "$native" ] || fail "no $native: build first"

if ! dpkg --print-foreign-architectures | grep -qx arm64; then
    sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        sudo="sudo"
    fi
    $sudo dpkg --add-architecture arm64
fi
tools/install_missing.sh cmake make pkg-config g++-aarch64-linux-gnu binutils-aarch64-linux-gnu \
    qemu-user libpng-dev:arm64 libgif-dev:arm64 zlib1g-dev:arm64 libinih-dev:arm64 libenet-dev:arm64

mkdir -p "$cross_build"
cmake -S . -B "$cross_build" -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
    -DCMAKE_BUILD_TYPE=Release -DKLOT_WITH_SDL=OFF -DKLOT_WITH_SERVER=OFF -DKLOT_TESTS=OFF -DKLOT_BENCH=OFF \
    -DKLOT_WERROR=ON >"$cross_build/configure.log" 2>&1 ||
    { tail -n 30 "$cross_build/configure.log" >&2; fail "the aarch64 build did not configure"; }
cmake --build "$cross_build" --target klot -j "${KLOT_CROSS_JOBS:-$(nproc)}" >"$cross_build/build.log" 2>&1 ||
    { tail -n 30 "$cross_build/build.log" >&2; fail "the aarch64 build did not build"; }
# A fused multiply-add rounds once where the x86-64 build rounds twice.
fused="$(aarch64-linux-gnu-objdump -d -C --no-show-raw-insn "$cross_build/klot" |
    awk '/^[0-9a-f]+ <.*>:$/ { function_name = $0 }
         /\t(fmadd|fmsub|fnmadd|fnmsub|fmla|fmls)\t/ { print function_name; print }')"
[ -z "$fused" ] || fail "fused multiply-adds in the aarch64 build:"$'\n'"$fused"

rm -rf "$work"
mkdir -p "$work"

# Key presses at random frames from a seeded generator (MINSTD, exact in awk's doubles), some
# typed ahead and some several to a frame, past the last frame of the run.
random_keys() { # seed
    awk -v state="$1" -v frames="$frames" 'BEGIN {
        split("a z a z up down up down space + - A kp8 kp2 left", keys, " ")
        frame = 0
        while (frame <= frames) {
            frame += draw(40)
            verb = draw(8) == 0 ? "ahead" : "key"
            presses = draw(6) == 0 ? 1 + draw(5) : 1
            for (press = 0; press < presses; press++)
                printf "%d %s %s\n", frame, verb, keys[1 + draw(length(keys))]
        }
    }
    function draw(n) { state = (state * 48271) % 2147483647; return state % n }'
}

# Each run: a name and the native klot's options; its recording is replayed on aarch64.
runs=()
clocks=(07:13:21.40 23:59:59.99)
for level in 1 2 3 4 5; do
    for clock in "${clocks[@]}"; do
        runs+=("computer-$level-${clock//[:.]/}|--computer both --level $level --clock $clock")
    done
done
for seed in 1 2 3; do
    random_keys "$seed" >"$work/keys-$seed.script"
done
runs+=("keys-1|--script $work/keys-1.script --clock 12:00:00.00")
runs+=("keys-2|--script $work/keys-2.script --clock 00:00:00.00 --computer right --level 2")
runs+=("keys-3|--script $work/keys-3.script --clock 18:30:05.55 --computer left --level 5")

pids=()
stop_replays() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
}
trap stop_replays EXIT
for run in "${runs[@]}"; do
    name="${run%%|*}"
    read -r -a options <<<"${run#*|}"
    "$native" --headless "${options[@]}" --max-frames "$frames" --record "$work/$name.txt" \
        --state "$work/$name-x86_64.json" --screenshot "$work/$name-x86_64.png" </dev/null ||
        fail "$name: the native run ended with status $?"
    timeout 120 qemu-aarch64 -L /usr/aarch64-linux-gnu "$cross_build/klot" --verify "$work/$name.txt" \
        --state "$work/$name-aarch64.json" --screenshot "$work/$name-aarch64.png" \
        >"$work/$name.verify" 2>&1 &
    pids+=("$!")
done

total_frames=0
total_checks=0
for index in "${!runs[@]}"; do
    name="${runs[$index]%%|*}"
    wait "${pids[$index]}" || fail "$name: $(cat "$work/$name.verify")"
    for output in json png; do
        cmp -s "$work/$name-x86_64.$output" "$work/$name-aarch64.$output" ||
            fail "$name: the aarch64 $output differs from x86-64's (in $work)"
    done
    read -r replayed checks < <(sed -n 's/.*verified \([0-9]*\) frames, \([0-9]*\) checks.*/\1 \2/p' \
        "$work/$name.verify") || true
    [ "${replayed:-0}" -eq "$frames" ] || fail "$name: $(cat "$work/$name.verify")"
    total_frames=$((total_frames + replayed))
    total_checks=$((total_checks + checks))
done
echo "cross check: aarch64 build without fused multiply-add; ${#runs[@]} recordings of $frames frames" \
    "($total_frames frames, $total_checks checks) replay under qemu-aarch64 to x86-64's state and" \
    "screen, byte for byte ($((SECONDS - started)) s)"
