#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan+UBSan, own build directory) and
# runs each for SECONDS (default 60), one after the other; name targets to
# run only those:
#   bash fuzz/run.sh [SECONDS] [TARGET...]
# Each target starts from the inputs kept in tests/LIBRARY/fuzz-regressions/
# TARGET/ and collects new ones in BUILD/corpus/TARGET/. A failing input is
# written to BUILD/artifacts/TARGET/; copy it into that regressions folder
# so the normal tests (fuzz_regression_tests) replay it. Exits non-zero when
# any target failed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${1:-60}
shift || true
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}

# target:library (where its kept inputs live)
all=(session_frames:fileserver hash_dictionary:fileserver key_file:fileserver
  websocket_frames:fileserver settings_file:config zip_archive:config package_finder:config
  start_data:update version_file:update update_key:update invoke_from_movie:flash
  invoke_to_movie:flash ip_echo:gamewindow)
selected=()
for entry in "${all[@]}"; do
  if [[ $# -eq 0 ]] || [[ " $* " == *" ${entry%%:*} "* ]]; then selected+=("$entry"); fi
done
if [[ ${#selected[@]} -eq 0 ]]; then
  echo "no such target: $*" >&2
  exit 2
fi

CC=clang CXX=clang++ cmake -G Ninja -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLAUNCHER_FUZZ=ON -DLAUNCHER_TESTS=OFF -DLAUNCHER_GUI=OFF >/dev/null
names=("${selected[@]%%:*}")
ninja -C "$build" -j2 "${names[@]/#/fuzz_}"

status=0
for entry in "${selected[@]}"; do
  name=${entry%%:*}
  library=${entry#*:}
  corpus=$build/corpus/$name
  artifacts=$build/artifacts/$name
  mkdir -p "$corpus" "$artifacts"
  echo "== fuzz_$name for ${seconds}s"
  if ! "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" \
    "$corpus" "$root/tests/$library/fuzz-regressions/$name"; then
    echo "fuzz_$name FAILED; inputs in $artifacts" >&2
    status=1
  fi
done
exit $status
