#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test:
#   1. the normal build (all tests),
#   2. the core libraries' tests under AddressSanitizer + UndefinedBehaviorSanitizer,
#   3. the threaded server and HTTP tests under ThreadSanitizer,
#   4. the GUI tests (label "gui") on a virtual X server (Xvfb),
#   5. the core libraries cross-built for Windows (mingw-w64), their tests
#      under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc 2>/dev/null || echo 2)

bash scripts/setup.sh

build() {  # build DIR TARGET [cmake options...]
  local dir=$1 target=$2
  shift 2
  cmake -G Ninja -S "$root" -B "$dir" -DLAUNCHER_WERROR=ON "$@" >/dev/null
  ninja -C "$dir" -j"$jobs" $target
}

echo "== build"
build build/release all -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "== tests"
ctest --test-dir build/release --output-on-failure -j"$jobs" --timeout 600

echo "== core tests under AddressSanitizer + UndefinedBehaviorSanitizer"
build build/asan tests_core -DCMAKE_BUILD_TYPE=Debug -DLAUNCHER_SANITIZE=address -DLAUNCHER_GUI=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan -L core --output-on-failure -j"$jobs" --timeout 900

echo "== server and HTTP tests under ThreadSanitizer"
build build/tsan tests_tsan -DCMAKE_BUILD_TYPE=Debug -DLAUNCHER_SANITIZE=thread -DLAUNCHER_GUI=OFF
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 $(test -f tests/tsan.supp && echo suppressions=$root/tests/tsan.supp)" \
  ctest --test-dir build/tsan -L tsan --output-on-failure -j"$jobs" --timeout 900

echo "== GUI tests on a virtual X server"
# Without a display they skip themselves in step 1; here they run for real.
xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --test-dir build/release -L gui --output-on-failure --timeout 300

echo "== core libraries for Windows, tests under Wine"
build build/win all -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLAUNCHER_CORE_ONLY=ON \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake"
# The toolchain file runs the tests with this prefix; creating it once here
# keeps parallel first starts from racing (and from timing out).
export WINEDEBUG=-all WINEPREFIX="$root/build/win/wine"
/usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1
ctest --test-dir build/win --output-on-failure -j"$jobs" --timeout 600
/usr/lib/wine/wineserver64 -k 2>/dev/null || true
