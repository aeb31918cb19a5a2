#!/usr/bin/env bash
# Sets up the machine, builds the launcher and the demo game movie, starts
# the demo site (game site with its launcher page, content-delivery folder,
# update server and IP-echo page on one loopback port), packs a demo
# launcher with the sample settings on that port, and runs it.
#
# The launcher opens at its launcher window (firstUrl empty, the sample's
# own setting): the skin with the site's launcher page in it. Clicking
# "开始游戏" (start game) or a server's "进入游戏" in the page makes that
# address the game address: the update dialog brings the dictionary and the
# game frame movie (the demo game) into the cache, then the game window
# opens with the demo skin; the demo game loads its pictures through the
# launcher's file server and offers buttons for the window's commands.
#
#   scripts/run-demo.sh [--direct | --intro] [launcher arguments...]
#
# --direct packs the site's game address as firstUrl instead: the update
# dialog opens at once, without the launcher window.
# --intro packs the demo intro movie as config/launcher.swf with
# BoPlaySwf=1: a turning emblem over the desktop (white is transparent);
# its "Enter" opens the launcher window, and the road goes on from there.
# DEMO_MOVIE_DELAY_MS (default 2000) holds back the game frame movie's
# answer so the dialog can be watched; 0 answers at once. Without a
# display the launcher runs under xvfb-run when it is installed.
# DEMO_BUILD_DIR (default build/release) is the build folder used,
# DEMO_DIR (default build/demo) the folder of the demo's files and cache.
set -euo pipefail
direct=0
intro=0
case "${1:-}" in
  --direct) direct=1; shift ;;
  --intro) intro=1; shift ;;
esac
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc 2>/dev/null || echo 2)
build=${DEMO_BUILD_DIR:-build/release}

bash scripts/setup.sh
cmake -G Ninja -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$build" -j"$jobs" launcher launcher-pack cdn-publish launcher-keygen launcher-sign \
  demo-site
# The demo game movie (built when haxe is installed; setup.sh installs it).
movie=()
if ninja -C "$build" -t query movie_demo_game >/dev/null 2>&1; then
  ninja -C "$build" -j"$jobs" movie_demo_game
  movie=(--movie "$build/movies/demo_game.swf")
else
  echo "(haxe missing: the demo game movie is not built; the game window gets a stand-in)"
fi
if [ "$intro" = 1 ]; then
  if ! ninja -C "$build" -t query movie_intro_demo >/dev/null 2>&1; then
    echo "--intro needs haxe to build the intro movie (bash scripts/setup.sh)" >&2
    exit 1
  fi
  ninja -C "$build" -j"$jobs" movie_intro_demo
fi

demo=${DEMO_DIR:-build/demo}
rm -rf "$demo"
mkdir -p "$demo/config"
cp samples/demo/* "$demo/config/"
python3 samples/generate_images.py "$demo/config"
if [ "$intro" = 1 ]; then
  cp "$build/movies/intro_demo.swf" "$demo/config/launcher.swf"
  sed -i -e "s|^BoPlaySwf=.*|BoPlaySwf=1|" "$demo/config/cg.txt"
fi
# The demo's web servers: pages, published game files, update key and files.
bash tools/demo-site/prepare-demo.sh "$build"/tools "$demo" "${movie[@]}"

# Game site, content-delivery folder and update server on a free port; its
# first output line is "port N".
delay=${DEMO_MOVIE_DELAY_MS:-2000}
faults=()
if [ "$delay" -gt 0 ]; then faults=(--fault "/cdn/GameFrame.swf=delay:$delay"); fi
"$build"/tools/demo-site/demo-site --root "$demo/site" --port 0 "${faults[@]}" \
  >"$demo/site.log" 2>&1 &
site_pid=$!
trap 'kill "$site_pid" 2>/dev/null || true' EXIT
port=
for _ in $(seq 1 50); do
  port=$(awk '/^port /{print $2; exit}' "$demo/site.log" 2>/dev/null || true)
  [ -n "$port" ] && break
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "demo-site did not start:" >&2
  cat "$demo/site.log" >&2
  exit 1
fi
echo "== demo site on http://127.0.0.1:$port/"

# The demo variant of the sample settings: this port in every address of
# the sample (launcher page, buttons, echo page), the site as update
# server; with --direct the site's game address as firstUrl.
first_url=
if [ "$direct" = 1 ]; then first_url=http://127.0.0.1:$port/startgame; fi
sed -i -e "s|^firstUrl=.*|firstUrl=$first_url|" \
  -e "s|^port=.*|port=$port|" -e "s|127\.0\.0\.1:18080|127.0.0.1:$port|g" "$demo/config/cg.txt"
"$build"/tools/launcher-pack/launcher-pack \
  --launcher "$build"/app/launcher --config "$demo/config" --output "$demo/game-launcher"

if [ "$direct" = 1 ]; then
  echo "== running $demo/game-launcher (straight to the game)"
elif [ "$intro" = 1 ]; then
  echo "== running $demo/game-launcher: the intro first; its Enter opens the launcher window"
else
  echo "== running $demo/game-launcher: click 开始游戏 (start game) in the launcher page"
fi
run=()
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
  echo "(no display: running on a virtual X server)"
  run=(xvfb-run -a -s "-screen 0 1280x1024x24")
fi
set +e
LAUNCHER_LOG=${LAUNCHER_LOG:-1} "${run[@]}" "$demo/game-launcher" "$@"
status=$?
set -e
echo "== cache: $demo/star_cache"
ls -l "$demo/star_cache" 2>/dev/null || true
exit $status
