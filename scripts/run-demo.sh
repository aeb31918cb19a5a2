#!/usr/bin/env bash
# Sets up the machine, builds the launcher, packs the sample configuration
# into it and runs the packed launcher.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc 2>/dev/null || echo 2)

bash scripts/setup.sh
cmake -G Ninja -S "$root" -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build/release -j"$jobs" launcher launcher-pack

demo=build/demo
rm -rf "$demo"
mkdir -p "$demo/config"
cp samples/demo/* "$demo/config/"
python3 samples/generate_images.py "$demo/config"
build/release/tools/launcher-pack/launcher-pack \
  --launcher build/release/app/launcher --config "$demo/config" --output "$demo/game-launcher"

echo "== running $demo/game-launcher"
LAUNCHER_LOG=${LAUNCHER_LOG:-1} "$demo/game-launcher" "$@"
