#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan+UBSan, own build directory) and
# runs each for SECONDS (default 60), one after the other:
#   bash fuzz/run.sh [SECONDS]
# Each target starts from the inputs kept in tests/fileserver/fuzz-regressions/
# and collects new ones in BUILD/corpus/. A failing input is written to
# BUILD/artifacts/TARGET/; copy it into tests/fileserver/fuzz-regressions/TARGET/
# so the normal tests replay it. Exits non-zero when any target failed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${1:-60}
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
targets=(session_frames hash_dictionary key_file websocket_frames)

CC=clang CXX=clang++ cmake -G Ninja -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLAUNCHER_FUZZ=ON -DLAUNCHER_TESTS=OFF -DLAUNCHER_GUI=OFF >/dev/null
ninja -C "$build" -j2 "${targets[@]/#/fuzz_}"

status=0
for name in "${targets[@]}"; do
  corpus=$build/corpus/$name
  artifacts=$build/artifacts/$name
  mkdir -p "$corpus" "$artifacts"
  echo "== fuzz_$name for ${seconds}s"
  if ! "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" \
    "$corpus" "$root/tests/fileserver/fuzz-regressions/$name"; then
    echo "fuzz_$name FAILED; inputs in $artifacts" >&2
    status=1
  fi
done
exit $status
