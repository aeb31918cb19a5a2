#!/usr/bin/env bash
# Soak of the local file server: launcher-serve (Release) under 100
# connections that drop at random, against a content server that truncates
# (with and without a length), resets, answers 500, delays and sends wrong
# bytes. Prints crashes, malformed replies, wrong bytes answered as good,
# downloads per name, the server's resident set before/after/after idle and
# latencies, with the targets.
#   bash bench/soak.sh [REQUESTS] [IDLE_SECONDS]     (default 20000, 45)
# Not part of the tests; everything listens on 127.0.0.1 only.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
requests=${1:-20000}
idle=${2:-45}
build=${BENCH_BUILD_DIR:-$root/build-bench}

cmake -G Ninja -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DLAUNCHER_BENCH=ON \
  -DLAUNCHER_TESTS=OFF -DLAUNCHER_GUI=OFF >/dev/null
ninja -C "$build" -j2 launcher-serve soak >/dev/null

work=$(mktemp -d /tmp/launcher-soak.XXXXXX)
trap 'rm -rf "$work"' EXIT
"$build/bench/soak" --serve "$build/tools/launcher-serve/launcher-serve" --work "$work" \
  --requests "$requests" --connections 100 --idle-seconds "$idle"
