#!/usr/bin/env bash
# Time to play: the packed demo launcher (settings straight to the game)
# against the demo site on loopback under Xvfb, from process start to the
# update dialog shown, the game window shown and the game movie's first
# call to the host (bench/time_to_play.cc), with a cold cache (launcher
# cache and web engine data empty) and a warm one (the run after);
# median of RUNS runs of each. The same for the launcher packed without the
# player (--no-player) playing from the build's player folder, and the
# peak memory of both, from as many runs again (sampling the memory slows
# the start-up it would be timing).
#   bash bench/time_to_play.sh [RUNS]     (default 5)
# TTP_KEEP=1 keeps the work folder (the launchers' logs with times).
# TTP_REFERENCE=PROGRAM packs that launcher program (another build, e.g. of
# main) the same way and runs it side by side with ours, alternating, for
# a "reference" row in each table. TTP_REFERENCE_PLAYER=DIR packs the
# reference with the player's files of DIR (e.g. that build's player
# folder) instead of ours.
# TTP_XVFB_NORESET=1 keeps the X server's state between runs, as in a
# desktop session: GTK then probes the GL visuals (Mesa's software renderer
# under Xvfb, about 35 ms of CPU) once per X session instead of every run.
# Besides the table, the launcher's main-thread CPU time until each window
# was shown (robust to load, unlike times from start) and a breakdown of the start-up from the launchers' logs:
# medians, ms from process start, of main (opening the display), display
# open, first screen chosen, update dialog shown, update dialog closed,
# game window being made, game window shown.
# Builds (Release, LAUNCHER_BENCH=ON) into build-bench-gui/ (shared with the
# player benchmark). Needs xvfb, haxe (the demo game movie) and python3.
set -Eeuo pipefail
cd "$(dirname "$0")/.."
root=$PWD
runs=${1:-5}
build=${BENCH_GUI_BUILD_DIR:-$root/build-bench-gui}

work=$(mktemp -d /tmp/launcher-ttp.XXXXXX)
site_pid=""
xvfb_pid=""
cleanup() {
  # A server that ended with an error status must not turn a finished run
  # into a failure here.
  if [ -n "$site_pid" ]; then kill "$site_pid" 2>/dev/null || true; wait "$site_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  if [ -n "${TTP_KEEP:-}" ]; then echo "time_to_play: logs kept in $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT
# Any other failing command names itself.
trap 'echo "time_to_play: failed (status $?) at line $LINENO: $BASH_COMMAND" >&2' ERR

# step NAME COMMAND...: runs a quiet step; when it fails, says which and
# shows the end of its output (the build prints its errors on stdout).
step() {
  local name=$1
  shift
  if ! "$@" >"$work/step.log" 2>&1; then
    echo "time_to_play: $name failed:" >&2
    tail -n 40 "$work/step.log" >&2
    trap - ERR
    exit 1
  fi
}

# An existing build folder keeps its build type (BENCH_GUI_BUILD_DIR=build/dev
# measures a development build without rebuilding everything).
if [ -f "$build/build.ninja" ]; then
  step "configuring $build" cmake -S "$root" -B "$build" -DLAUNCHER_BENCH=ON
else
  step "configuring $build" cmake -G Ninja -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release \
    -DLAUNCHER_BENCH=ON -DLAUNCHER_TESTS=OFF
fi
step "building in $build" ninja -C "$build" -j2 launcher launcher-pack cdn-publish launcher-keygen \
  launcher-sign demo-site time_to_play movie_demo_game

# The demo's configuration and web servers (as scripts/run-demo.sh --direct,
# without the held-back movie).
mkdir -p "$work/config"
cp samples/demo/* "$work/config/"
step "drawing the demo's pictures" python3 samples/generate_images.py "$work/config"
step "preparing the demo site" bash tools/demo-site/prepare-demo.sh "$build"/tools "$work" \
  --movie "$build/movies/demo_game.swf"
"$build"/tools/demo-site/demo-site --root "$work/site" --port 0 >"$work/site.log" 2>&1 &
site_pid=$!
port=
for _ in $(seq 1 50); do
  port=$(awk '/^port /{print $2; exit}' "$work/site.log" 2>/dev/null || true)
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "time_to_play: demo-site did not start" >&2; cat "$work/site.log" >&2; exit 1; }
sed -i -e "s|^firstUrl=.*|firstUrl=http://127.0.0.1:$port/startgame|" -e "s|^port=.*|port=$port|" \
  -e "s|127\.0\.0\.1:18080|127.0.0.1:$port|g" "$work/config/cg.txt"

pack=$build/tools/launcher-pack/launcher-pack
mkdir -p "$work/packed" "$work/folder"
step "packing the launcher" "$pack" --launcher "$build/app/launcher" --config "$work/config" \
  --output "$work/packed/game-launcher"
step "packing the launcher without the player" "$pack" --no-player --launcher "$build/app/launcher" \
  --config "$work/config" --output "$work/folder/game-launcher"
# The stripped program as it would ship.
step "stripping the launcher" strip -o "$work/launcher.stripped" "$build/app/launcher"
step "packing the stripped launcher" "$pack" --launcher "$work/launcher.stripped" \
  --config "$work/config" --output "$work/stripped-packed"
step "packing the stripped launcher without the player" "$pack" --no-player \
  --launcher "$work/launcher.stripped" --config "$work/config" --output "$work/stripped-folder"
reference=${TTP_REFERENCE:-}
if [ -n "$reference" ]; then
  mkdir -p "$work/reference"
  reference_player=()
  [ -n "${TTP_REFERENCE_PLAYER:-}" ] && reference_player=(--player "$TTP_REFERENCE_PLAYER")
  step "packing the reference launcher" "$pack" --launcher "$reference" --config "$work/config" \
    "${reference_player[@]}" --output "$work/reference/game-launcher"
fi

exec 3>"$work/display"
xvfb_options=()
[ -n "${TTP_XVFB_NORESET:-}" ] && xvfb_options=(-noreset)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp "${xvfb_options[@]}" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 50); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "time_to_play: Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(head -1 "$work/display")

results=$work/results.txt
: >"$results"
# run KIND VARIANT CACHE I [ENV...]: one launcher run, its figures recorded.
# KIND "timed" takes the times; "memory" samples the peak memory, which
# costs the launcher CPU in the stretch being timed (bench/time_to_play.cc),
# so those runs' times are not used.
run() {
  local kind=$1 variant=$2 cache=$3 i=$4 dir=$work/$2 memory=() log
  shift 4
  log=$work/$variant-$cache-$i.log
  if [ "$kind" = memory ]; then
    memory=(--memory)
    log=$work/memory-$variant-$cache-$i.log
  fi
  if [ "$cache" = cold ]; then
    find "$dir" -mindepth 1 -maxdepth 1 ! -name game-launcher -exec rm -rf {} +
  fi
  local line
  line=$(env HOME="$dir/home" XDG_CACHE_HOME="$dir/xdg-cache" XDG_DATA_HOME="$dir/xdg-data" \
    XDG_CONFIG_HOME="$dir/xdg-config" "$@" \
    "$build/bench/time_to_play" --launcher "$dir/game-launcher" \
    --log "$log" --timeout 60 "${memory[@]}" || true)
  echo "$kind $variant $cache $line" >>"$results"
  # The web processes end with their launcher; let them go before the next.
  sleep 1
}
# run_pair KIND VARIANT I ENV...: a cold run, then a warm one.
run_pair() {
  run "$1" "$2" cold "$3" "${@:4}"
  run "$1" "$2" warm "$3" "${@:4}"
}
echo "== time to play: $runs cold and warm runs of each launcher, then as many for memory" >&2
for i in $(seq 1 "$runs"); do
  for kind in timed memory; do
    run_pair "$kind" packed "$i" LAUNCHER_PLAYER_DIR="$work/no-player-installed"
    if [ -n "$reference" ]; then
      run_pair "$kind" reference "$i" LAUNCHER_PLAYER_DIR="$work/no-player-installed"
    fi
    run_pair "$kind" folder "$i" LAUNCHER_PLAYER_DIR="$build/player"
  done
done

python3 - "$results" "$runs" "$build/app/launcher" "$work/launcher.stripped" \
  "$work/packed/game-launcher" "$work/folder/game-launcher" "$work/stripped-packed" \
  "$work/stripped-folder" "$work" <<'PY'
import glob, os, re, statistics, sys
rows, memory_rows = {}, {}
for line in open(sys.argv[1]):
    kind, variant, cache, *kv = line.split()
    figures = dict(x.split("=") for x in kv)
    table = memory_rows if kind == "memory" else rows
    table.setdefault((variant, cache), []).append({k: float(v) for k, v in figures.items()})
def med(variant, cache, key):
    # Peak memory from the runs that measured it, the rest from the timed.
    table = memory_rows if key == "pss_mb" else rows
    values = [r[key] for r in table.get((variant, cache), []) if r.get(key, -1) >= 0]
    return statistics.median(values) if values else None
def fmt(v, unit=""):
    return "   n/a" if v is None else f"{v:6.0f}{unit}"
runs = sys.argv[2]
print(f"\nTime to play (demo launcher, demo site on loopback, Xvfb; ms from process start, "
      f"median of {runs} runs; cold: empty launcher cache and web engine data)")
print(f"{'player':14} {'cache':5} {'update dialog':>14} {'game window':>12} {'first call':>11} "
      f"{'peak PSS MB':>12} {'runs seen':>10}")
variants = [("packed", "in the package"), ("folder", "folder")]
if ("reference", "warm") in rows:
    variants.insert(1, ("reference", "reference"))
for variant, name in variants:
    for cache in ("cold", "warm"):
        seen = sum(1 for r in rows.get((variant, cache), []) if r.get("call_ms", -1) >= 0)
        print(f"{name:14} {cache:5} {fmt(med(variant, cache, 'update_ms')):>14} "
              f"{fmt(med(variant, cache, 'game_ms')):>12} {fmt(med(variant, cache, 'call_ms')):>11} "
              f"{fmt(med(variant, cache, 'pss_mb')):>12} {seen:>6}/{runs}")
def verdict(ok): return "met   " if ok else "MISSED"
print("\nTargets (player in the package)")
wg, wc = med("packed", "warm", "game_ms"), med("packed", "warm", "call_ms")
cg, cc = med("packed", "cold", "game_ms"), med("packed", "cold", "call_ms")
if wg is not None: print(f"  {verdict(wg < 500)} warm: game window < 500 ms            {wg:.0f} ms")
if wc is not None: print(f"  {verdict(wc < 1000)} warm: first movie call < 1000 ms      {wc:.0f} ms")
if None not in (cg, wg): print(f"  {verdict(cg - wg <= 300)} cold game window within 300 ms of warm  +{cg - wg:.0f} ms")
if None not in (cc, wc): print(f"  {verdict(cc - wc <= 300)} cold first call within 300 ms of warm   +{cc - wc:.0f} ms")
fc, fp = med("folder", "warm", "call_ms"), med("folder", "warm", "pss_mb")
pp = med("packed", "warm", "pss_mb")
if None not in (wc, fc, pp, fp):
    print(f"\nPlayer in the package vs folder player (warm): first call {wc - fc:+.0f} ms, "
          f"peak PSS {pp - fp:+.0f} MB")
print(f"\nMain thread CPU until shown (median ms; hardly moved by the machine's load)")
print(f"{'player':14} {'cache':5} {'update dialog':>14} {'game window':>12}")
for variant, name in variants:
    for cache in ("cold", "warm"):
        if (variant, cache) in rows:
            print(f"{name:14} {cache:5} {fmt(med(variant, cache, 'update_cpu_ms')):>14} "
                  f"{fmt(med(variant, cache, 'game_cpu_ms')):>12}")
rw, ru = med("reference", "warm", "game_ms"), med("reference", "warm", "update_ms")
wu = med("packed", "warm", "update_ms")
if None not in (rw, ru, wg, wu):
    print(f"\nReference side by side (warm): update dialog {wu:.0f} vs {ru:.0f} ms, "
          f"game window {wg:.0f} vs {rw:.0f} ms ({wg - rw:+.0f})")

# Where the time goes, from the launchers' logs (each line stamped on arrival
# by time_to_play; "(mapped" lines are the windows shown).
marks = [("main", re.compile(r"window backend: opening the display")),
         ("display", re.compile(r"window backend: display open")),
         ("screen", re.compile(r"start-up: first screen")),
         ("upd shown", re.compile(r"\(mapped ")),
         ("upd closed", re.compile(r"update dialog closed")),
         ("game made", re.compile(r"launcher: game window opens")),
         ("game shown", None)]
def marks_of(path):
    found, mapped = {}, 0
    for line in open(path, errors="replace"):
        at, _, text = line.partition(" ")
        if not at.isdigit():
            continue
        if text.startswith("(mapped "):
            mapped += 1
            found.setdefault("upd shown" if mapped == 1 else "game shown", int(at))
            continue
        for name, pattern in marks[:-1]:
            if pattern is not None and name != "upd shown" and pattern.search(text):
                found.setdefault(name, int(at))
    return found
print(f"\nStart-up breakdown (median ms from process start; n/a: not logged by that build)")
print(f"{'launcher':14} {'cache':5} " + " ".join(f"{name:>10}" for name, _ in marks))
for variant, name in variants:
    for cache in ("cold", "warm"):
        logs = [marks_of(p) for p in glob.glob(os.path.join(sys.argv[9], f"{variant}-{cache}-*.log"))]
        if not logs:
            continue
        cells = []
        for mark, _ in marks:
            values = [log[mark] for log in logs if mark in log]
            cells.append(fmt(statistics.median(values) if values else None))
        print(f"{name:14} {cache:5} " + " ".join(f"{c:>10}" for c in cells))
size = lambda p: os.path.getsize(p) / 1e6
print(f"Sizes: launcher program {size(sys.argv[3]):.1f} MB ({size(sys.argv[4]):.1f} MB stripped); "
      f"packed demo launcher with player {size(sys.argv[5]):.1f} MB, without {size(sys.argv[6]):.1f} MB "
      f"(stripped: {size(sys.argv[7]):.1f} / {size(sys.argv[8]):.1f} MB)")
PY
