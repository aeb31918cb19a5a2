#!/usr/bin/env bash
# Sets up the machine, builds the launcher, packs the sample configuration
# into it and runs the packed launcher.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc 2>/dev/null || echo 2)

bash scripts/setup.sh
cmake -G Ninja -S "$root" -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build/release -j"$jobs" launcher launcher-pack cdn-publish launcher-keygen launcher-sign \
  demo-site

demo=build/demo
rm -rf "$demo"
mkdir -p "$demo/config"
cp samples/demo/* "$demo/config/"
python3 samples/generate_images.py "$demo/config"
# The demo's web servers: pages, published game files, update key and files.
bash tools/demo-site/prepare-demo.sh build/release/tools "$demo"
build/release/tools/launcher-pack/launcher-pack \
  --launcher build/release/app/launcher --config "$demo/config" --output "$demo/game-launcher"

# Game site, content-delivery folder and update server on the sample's port.
build/release/tools/demo-site/demo-site --root "$demo/site" --port 18080 >"$demo/site.log" 2>&1 &
site_pid=$!
trap 'kill "$site_pid" 2>/dev/null || true' EXIT

echo "== running $demo/game-launcher"
LAUNCHER_LOG=${LAUNCHER_LOG:-1} "$demo/game-launcher" "$@"
