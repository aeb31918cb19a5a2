#!/usr/bin/env bash
# Benchmarks of the local resource server, all in one run on this machine:
#   bash bench/run.sh [SECONDS_PER_RUN]     (default 2)
# Builds (Release, LAUNCHER_BENCH=ON) into build-bench/, then measures:
#  - cached replies through launcher-serve against the same files from
#    nginx, both driven by bench/load_client (nginx over HTTP), at 1 and 16
#    requests in flight on one connection and at 16 connections: median of
#    BENCH_CACHED_ROUNDS rounds (default 7), the sides taking turns at going
#    first; nginx with wrk beside it;
#  - raw loopback TCP throughput (the ceiling for bulk replies);
#  - the miss path: 1000 files of 16 KiB fetched through the server from a
#    local nginx (cache empty) against curl --parallel --parallel-max 30
#    (median of BENCH_MISS_ROUNDS rounds, default 7, each on its own cold
#    set, the two sides taking turns at going first);
#  - Google Benchmark micro-benchmarks (check values, dictionary, frames).
# Prints a table with the targets. BENCH_MISS_ONLY=1 stops after the miss
# path and prints its line. BENCH_MISS_REFERENCE=PROGRAM runs another
# build's launcher-serve through the miss path too, taking turns with ours
# and curl, and prints its line beside ours. Everything listens on 127.0.0.1 only and
# every run is bounded in time. Needs nginx-light, wrk, curl and python3
# (scripts/setup.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${1:-2}
cached_rounds=${BENCH_CACHED_ROUNDS:-7}
miss_rounds=${BENCH_MISS_ROUNDS:-7}
miss_reference=${BENCH_MISS_REFERENCE:-}
build=${BENCH_BUILD_DIR:-$root/build-bench}

cmake -G Ninja -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DLAUNCHER_BENCH=ON \
  -DLAUNCHER_TESTS=OFF -DLAUNCHER_GUI=OFF >/dev/null
ninja -C "$build" -j2 launcher-serve cdn-publish load_client loopback_throughput \
  fileserver_microbench >/dev/null
for tool in nginx wrk curl python3; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (bash scripts/setup.sh)" >&2; exit 1; }
done

work=$(mktemp -d /tmp/launcher-bench.XXXXXX)
chmod 755 "$work"  # nginx workers may run as another user
serve_pid=""
ref_pid=""
nginx_pid=""
cleanup() {
  [ -n "$serve_pid" ] && kill "$serve_pid" 2>/dev/null && wait "$serve_pid" 2>/dev/null
  [ -n "$ref_pid" ] && kill "$ref_pid" 2>/dev/null && wait "$ref_pid" 2>/dev/null
  [ -n "$nginx_pid" ] && kill -QUIT "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}
results=$work/results.txt
: >"$results"
record() { echo "$1 $2" >>"$results"; }  # record KEY "k=v k=v ..."

# --- content: three cached-path files and 3 x 1000 miss-path files ------
cdn=$work/cdn
python3 - "$cdn" "$miss_rounds" "${miss_reference:+1}" <<'PY'
import os, sys
root = sys.argv[1]
os.makedirs(root)
def write(name, size, seed):
    data = bytes((seed * 131 + i * 7919) & 0xFF for i in range(min(size, 65536)))
    data = (data * (size // len(data) + 1))[:size]
    with open(os.path.join(root, name), "wb") as f:
        f.write(data)
write("GameFrame.swf", 1000, 1)
for name, size in (("f4k.swf", 4 << 10), ("f64k.swf", 64 << 10), ("f1m.swf", 1 << 20)):
    write(name, size, size)
# One cold set per miss-path round, and a small one ("w") that warms both
# sides up before the first measured round; as many again ("rN", "rw") for
# a reference server.
sets = [(str(r), 1000) for r in range(int(sys.argv[2]))] + [("w", 60)]
if sys.argv[3:] and sys.argv[3]:
    sets += [("r" + name, count) for name, count in sets]
for r, count in sets:
    os.makedirs(os.path.join(root, "miss", r))
    for i in range(count):
        with open(os.path.join(root, "miss/%s/m%04d.swf" % (r, i)), "wb") as f:
            f.write(os.urandom(16 << 10))
PY
"$build/tools/cdn-publish/cdn-publish" "$cdn" >/dev/null
for round in $(seq 0 $((miss_rounds - 1))); do
  printf "miss/$round/m%04d.swf\n" $(seq 0 999) >"$work/miss$round.txt"
done
printf "miss/w/m%04d.swf\n" $(seq 0 59) >"$work/missw.txt"
if [ -n "$miss_reference" ]; then
  for name in $(seq 0 $((miss_rounds - 1))) w; do
    sed "s|^miss/$name/|miss/r$name/|" "$work/miss$name.txt" >"$work/missr$name.txt"
  done
fi
cat "$cdn"/miss/*/* >/dev/null  # both sides start with the files in the page cache

# --- nginx on a loopback port, with its own configuration ---------------
nginx_port=$(free_port)
mkdir -p "$work/nginx"
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log warn;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  default_type application/octet-stream;
  sendfile on;
  # Corking holds pipelined small answers back for the peer's delayed ACK.
  tcp_nopush off;
  tcp_nodelay on;
  keepalive_requests 100000000;
  open_file_cache max=4000 inactive=120s;
  server {
    listen 127.0.0.1:$nginx_port;
    root $cdn;
    location / { }
  }
}
CONF
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -g 'daemon off;' &
nginx_pid=$!
for _ in $(seq 50); do
  curl -sf -o /dev/null "http://127.0.0.1:$nginx_port/f4k.swf" && break
  sleep 0.1
done
cdn_url=http://127.0.0.1:$nginx_port/

# --- launcher-serve on an empty cache ------------------------------------
start_serve() {  # start_serve PROGRAM NAME: sets started_pid and started_port
  : >"$work/$2.out"
  "$1" --cache "$work/$2" --cdn "$cdn_url" --dict "$cdn/hashdict.txt" --port "$(free_port)" \
    >"$work/$2.out" 2>"$work/$2.err" &
  started_pid=$!
  started_port=""
  for _ in $(seq 100); do
    started_port=$(sed -n 's/^port \([0-9]*\)$/\1/p' "$work/$2.out")
    [ -n "$started_port" ] && break
    sleep 0.1
  done
  [ -n "$started_port" ] || { echo "bench: $1 did not start" >&2; cat "$work/$2.err" >&2; exit 1; }
}
start_serve "$build/tools/launcher-serve/launcher-serve" cache
serve_pid=$started_pid serve_port=$started_port
ref_port=""
if [ -n "$miss_reference" ]; then
  start_serve "$miss_reference" ref-cache
  ref_pid=$started_pid ref_port=$started_port
fi
load() { "$build/bench/load_client" --port "$serve_port" "$@"; }
# CPU time (clock ticks) used so far by a process and its children: the
# server's cost per request, which other load on the machine does not
# inflate the way it inflates wall-clock figures.
cpu_ticks() {
  local total=0 pid
  for pid in "$@" $(pgrep -P "$1" || true); do
    total=$((total + $(awk '{print $14 + $15}' "/proc/$pid/stat" 2>/dev/null || echo 0)))
  done
  echo "$total"
}
# Context switches (voluntary and forced) so far of every thread of a
# process and its children: each one is a sleep and a wake-up, or a
# preemption, paid for by the request that caused it.
context_switches() {
  local total=0 pid
  for pid in "$@" $(pgrep -P "$1" || true); do
    total=$((total + $(cat /proc/"$pid"/task/*/status 2>/dev/null |
      awk '/^(non)?voluntary_ctxt_switches/ {n += $2} END {print n + 0}')))
  done
  echo "$total"
}
measure() {  # measure KEY PID COMMAND...: records the command's line plus cpu_ticks= and switches=
  local key=$1 pid=$2 before after switches line
  shift 2
  before=$(cpu_ticks "$pid")
  switches=$(context_switches "$pid")
  line=$("$@" | grep '^requests=' || true)
  after=$(cpu_ticks "$pid")
  switches=$(($(context_switches "$pid") - switches))
  record "$key" "$line cpu_ticks=$((after - before)) switches=$switches"
}

report() {  # the table of every figure recorded, with the targets
  python3 - "$results" "$work/micro.json" <<'PY'
import json, os, sys
r = {}
for line in open(sys.argv[1]):
    key, _, rest = line.strip().partition(" ")
    r[key] = {k: float(v) for k, v in (kv.split("=") for kv in rest.split())}
size = {"f4k": 4 << 10, "f64k": 64 << 10, "f1m": 1 << 20}
label = {"f4k": "4 KiB", "f64k": "64 KiB", "f1m": "1 MiB"}
tick_us = 1e6 / int(os.sysconf("SC_CLK_TCK"))
verdicts = []
def ok(flag): return "met" if flag else "MISSED"
if "loopback" in r:  # all but the miss path left out with BENCH_MISS_ONLY=1
    loop = r["loopback"]["mbps"]
    print()
    rounds_c = int(r["cached_rounds"]["n"])
    def rounds_of(row): return int(r.get(f"rounds_{row}", {"n": rounds_c})["n"])
    print(f"Cached replies: launcher-serve vs nginx, both driven by load_client, median of {rounds_c} "
          f"rounds a side ({rounds_of('f4k_1_1')} for 1 x 1); ratio: the median of the rounds' "
          "ratios (lowest-highest beside it); CPU and switches over all rounds; "
          "MB/s is payload; wrk: nginx with wrk, one run")
    print(f"{'file':7} {'conns x in flight':17} {'ours req/s':>11} {'nginx req/s':>11} {'ratio':>6} "
          f"{'rounds':>10} {'wrk req/s':>10} {'ours MB/s':>10} {'ours p50/p99 ms':>16} "
          f"{'nginx p50/p99 ms':>17} {'CPU us/req ours/nginx':>22} {'ratio':>6} "
          f"{'switches/req ours/nginx':>24}")
    def med(values): return sorted(values)[len(values) // 2]
    def rps(x): return x["requests"] / x["seconds"]
    def total(runs, key): return sum(x[key] for x in runs)
    def per_request(runs, key): return total(runs, key) / max(total(runs, "requests"), 1)
    for f in ("f4k", "f64k", "f1m"):
        for c, n in ((1, 1), (1, 16), (16, 1)):
            os_ = [r[f"ours_{f}_{c}_{n}_{i}"] for i in range(rounds_of(f"{f}_{c}_{n}"))]
            xs = [r[f"nginx_{f}_{c}_{n}_{i}"] for i in range(rounds_of(f"{f}_{c}_{n}"))]
            w = r[f"wrk_{f}_{c}_{n}"]
            o_rps = med([rps(o) for o in os_]); x_rps = med([rps(x) for x in xs])
            # A round's two runs are back to back and share the machine's
            # load of the moment: the median of the rounds' ratios is the
            # figure, the medians of the two sides are shown beside it.
            pair = sorted(rps(o) / rps(x) for o, x in zip(os_, xs))
            ratio = med(pair)
            o_mb = med([o["bytes"] / o["seconds"] / 1e6 for o in os_])
            o_cpu = per_request(os_, "cpu_ticks") * tick_us
            x_cpu = per_request(xs, "cpu_ticks") * tick_us
            cpu_ratio = o_cpu / x_cpu if x_cpu > 0 else float("inf")
            o_sw = per_request(os_, "switches")
            x_sw = per_request(xs, "switches")
            o_p50, o_p99 = med([o["p50_ms"] for o in os_]), med([o["p99_ms"] for o in os_])
            x_p50, x_p99 = med([x["p50_ms"] for x in xs]), med([x["p99_ms"] for x in xs])
            failed = any(x["failures"] for x in os_ + xs)
            print(f"{label[f]:7} {f'{c} x {n}':17} {o_rps:11.0f} {x_rps:11.0f} {ratio:6.2f} "
                  f"{pair[0]:4.2f}-{pair[-1]:<5.2f} {rps(w):10.0f} {o_mb:10.1f} "
                  f"{o_p50:7.3f}/{o_p99:<8.3f} {x_p50:7.3f}/{x_p99:<9.3f} "
                  f"{o_cpu:10.1f}/{x_cpu:<10.1f} {cpu_ratio:6.2f} {o_sw:11.2f}/{x_sw:<12.2f}"
                  + ("  FAILURES" if failed else ""))
            row = f"{label[f]}, {c} x {n}"
            verdicts.append((f"req/s >= nginx ({row})", f"{ratio:.2f} x nginx (rounds {pair[0]:.2f}-"
                             f"{pair[-1]:.2f})", ratio >= 1))
            verdicts.append((f"CPU/req <= 1.5 x nginx ({row})",
                             f"{o_cpu:.1f} vs {x_cpu:.1f} us = {cpu_ratio:.2f} x", cpu_ratio <= 1.5))
            if f == "f1m":
                verdicts.append((f"1 MiB MB/s >= 1/2 loopback ({c} x {n})",
                                 f"{o_mb:.0f} of {loop:.0f} MB/s = {o_mb / loop:.2f}", o_mb >= loop / 2))
            verdicts.append((f"p99 < 2 ms ({row})", f"{o_p99:.3f} ms", o_p99 < 2))
    if "one_cpu_rounds" in r:
        rounds_1 = int(r["one_cpu_rounds"]["n"])
        print(f"\n1 x 1 with both ends on one CPU (no sleeping CPU to wake: the two sides' own "
              f"work per round trip), median of {rounds_1} rounds a side; not a target")
        print(f"{'file':7} {'ours req/s':>11} {'nginx req/s':>11} {'ratio':>6} {'rounds':>10} "
              f"{'CPU us/req ours/nginx':>22}")
        for f in ("f4k", "f64k", "f1m"):
            os_ = [r[f"onecpu_ours_{f}_{i}"] for i in range(rounds_1)]
            xs = [r[f"onecpu_nginx_{f}_{i}"] for i in range(rounds_1)]
            pair = sorted(rps(o) / rps(x) for o, x in zip(os_, xs))
            o_cpu = per_request(os_, "cpu_ticks") * tick_us
            x_cpu = per_request(xs, "cpu_ticks") * tick_us
            print(f"{label[f]:7} {med([rps(o) for o in os_]):11.0f} {med([rps(x) for x in xs]):11.0f} "
                  f"{med(pair):6.2f} {pair[0]:4.2f}-{pair[-1]:<5.2f} {o_cpu:10.1f}/{x_cpu:<10.1f}")
    print(f"\nRaw loopback TCP: {loop:.0f} MB/s")
rounds = int(r["miss_rounds"]["n"])
def median(key):
    runs = sorted((r[f"{key}_{i}"] for i in range(rounds)), key=lambda x: x["seconds"])
    return runs[len(runs) // 2], [x["seconds"] for x in runs]
ms, ms_all = median("miss_server")
mc, mc_all = median("miss_curl")
s_rate = ms["requests"] / ms["seconds"]; c_rate = mc["requests"] / mc["seconds"]
def spread(all_s, mid): return f"{all_s[0]:.3f}-{all_s[-1]:.3f} s, {(all_s[-1] - all_s[0]) / mid * 100:.0f} % of the median"
# Each round's own ratio (the two runs of a round are back to back, so they
# share the machine's load of the moment).
pair = sorted(r[f"miss_curl_{i}"]["seconds"] / r[f"miss_server_{i}"]["seconds"] for i in range(rounds))
def cpu_per_file(key):  # median over the rounds, us per file
    runs = sorted(r[f"{key}_{i}"]["answering_cpu_ns"] / r[f"{key}_{i}"]["requests"]
                  for i in range(rounds))
    return runs[len(runs) // 2] / 1e3
print(f"Miss path, 1000 x 16 KiB, median of {rounds} cold rounds: server {ms['seconds']:.3f} s "
      f"({s_rate:.0f} files/s, p50 {ms['p50_ms']:.1f} ms, p99 {ms['p99_ms']:.1f} ms, "
      f"CPU while answering {cpu_per_file('miss_server'):.0f} us/file (median), "
      f"with the storing {ms['cpu_ns'] / 1e3 / ms['requests']:.0f} us/file and the test client's "
      f"{ms['client_cpu_s'] * 1e6 / ms['requests']:.0f} us/file, "
      f"{ms['switches'] / max(ms['requests'], 1):.2f} switches/file, all stored in the cache "
      f"{ms['stored_ms']:.0f} ms after the last answer, failures {ms['failures']:.0f}); "
      f"curl --parallel-max 30 {mc['seconds']:.3f} s ({c_rate:.0f} files/s, "
      f"CPU {mc['cpu_s'] * 1e6 / mc['requests']:.0f} us/file); ratio {s_rate / c_rate:.2f}"
      f"\n  rounds (s, sorted): server {ms_all} ({spread(ms_all, ms['seconds'])}), "
      f"curl {mc_all} ({spread(mc_all, mc['seconds'])})"
      f"\n  each round's ratio (sorted): {', '.join(f'{x:.2f}' for x in pair)}")
if "miss_reference_0" in r:
    mr, mr_all = median("miss_reference")
    r_rate = mr["requests"] / mr["seconds"]
    ref_pair = sorted(r[f"miss_reference_{i}"]["seconds"] / r[f"miss_server_{i}"]["seconds"]
                      for i in range(rounds))
    print(f"  reference server {mr['seconds']:.3f} s ({r_rate:.0f} files/s, CPU while answering "
          f"{cpu_per_file('miss_reference'):.0f} us/file, with the storing "
          f"{mr['cpu_ns'] / 1e3 / mr['requests']:.0f} us/file, failures {mr['failures']:.0f}); "
          f"ours/reference {s_rate / r_rate:.2f}, curl/reference {c_rate / r_rate:.2f}"
          f"\n  rounds (s, sorted): reference {mr_all}; each round's ours/reference (sorted): "
          f"{', '.join(f'{x:.2f}' for x in ref_pair)}")
verdicts.append(("miss path >= curl --parallel", f"{s_rate / c_rate:.2f}", s_rate >= c_rate))
if os.path.exists(sys.argv[2]):
    micro = {b["name"]: b for b in json.load(open(sys.argv[2]))["benchmarks"]}
    print("\nMicro-benchmarks (Google Benchmark; MB/s and items/s from CPU time)")
    for name, b in micro.items():
        extra = ""
        if "bytes_per_second" in b: extra = f"{b['bytes_per_second'] / 1e6:9.0f} MB/s"
        elif "items_per_second" in b: extra = f"{b['items_per_second'] / 1e6:9.2f} M items/s"
        print(f"  {name:34} {b['real_time']:12.3f} {b['time_unit']:>3} wall {b['cpu_time']:12.3f} CPU  {extra}")
    load_ms = micro["BM_LoadDictionary100k"]["real_time"]
    load_cpu = micro["BM_LoadDictionary100k"]["cpu_time"]
    verdicts.append(("dictionary of 100 000 names < 50 ms",
                     f"{load_ms:.1f} ms wall, {load_cpu:.1f} ms CPU", load_ms < 50))
    for size_arg in ("1048576",):
        cv = micro[f"BM_CheckValueOfCachedFile/{size_arg}"]["bytes_per_second"]
        z = micro[f"BM_ZlibCrc32/{size_arg}"]["bytes_per_second"]
        d = micro[f"BM_LibdeflateCrc32/{size_arg}"]["bytes_per_second"]
        print(f"  crc32 of 1 MiB in memory: libdeflate {d / 1e6:.0f} MB/s, zlib {z / 1e6:.0f} MB/s "
              f"({d / z:.2f} x); check value of a cached 1 MiB file: {cv / 1e6:.0f} MB/s")
print("\nTargets")
for name, value, flag in verdicts:
    print(f"  {ok(flag):6} {name:44} {value}")
PY
}

echo "== miss path: $miss_rounds rounds of 1000 x 16 KiB through the server (30 in flight) and with curl" >&2
# The server stores the downloads in its cache after answering them: the
# next run starts once they are all stored, so that this work neither runs
# during curl's measurement nor drops out of the server's CPU figure. The
# two sides take turns at going first, so neither always runs on the heels
# of the other's work; a small round warms both up (the server's
# connections to nginx, both sides' code and page cache) before the first
# measured one. The server's CPU is noted twice: while it answers (until
# the test client has its last answer) and with the storing.
stored_count() {  # stored_count CACHE SET
  find "$work/$1/miss/$2" -maxdepth 1 -type f ! -name '.*' 2>/dev/null | wc -l
}
# CPU time in nanoseconds so far of every thread of a process (from the
# scheduler's own accounting): a round of the miss path takes well under a
# second, where clock ticks of 10 ms would be 10 us per file.
cpu_ns() {
  cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{n += $1} END {printf "%.0f", n}'
}
miss_server() {  # miss_server SET [reference]: the line of one server run, stored_ms included
  local pid=$serve_pid port=$serve_port cache=cache
  [ "${2:-}" = reference ] && pid=$ref_pid port=$ref_port cache=ref-cache
  local before switches line replied answering stored want TIMEFORMAT='%3R %3U %3S'
  want=$(wc -l <"$work/miss$1.txt")
  before=$(cpu_ns "$pid")
  switches=$(context_switches "$pid")
  # The test client's own CPU (user + system) is noted too: curl's figure
  # is all the work of its side.
  line=$({ time "$build/bench/load_client" --port "$port" --names "$work/miss$1.txt" --once \
    --connections 1 --inflight 30; } 2>&1 |
    awk '/^requests=/ {line = $0} /^[0-9.]+ [0-9.]+ [0-9.]+$/ {cpu = $2 + $3}
      END {printf "%s client_cpu_s=%.3f", line, cpu}')
  answering=$(($(cpu_ns "$pid") - before))
  replied=$(date +%s.%N)
  for _ in $(seq 1000); do
    [ "$(stored_count "$cache" "$1")" -ge "$want" ] && break
    sleep 0.005
  done
  stored=$(date +%s.%N)
  echo "$line cpu_ns=$(($(cpu_ns "$pid") - before)) answering_cpu_ns=$answering\
 switches=$(($(context_switches "$pid") - switches))\
 stored_ms=$(python3 -c "print(f'{($stored - $replied) * 1000:.0f}')")"
}
miss_curl() {  # miss_curl ROUND: the line of one curl --parallel run, its CPU included
  local times TIMEFORMAT='%3R %3U %3S'
  sed "s|^|url = \"${cdn_url}|; s|$|\"\noutput = \"/dev/null\"|" "$work/miss$1.txt" >"$work/curl.cfg"
  times=$({ time curl --parallel --parallel-max 30 -sf --no-progress-meter -K "$work/curl.cfg" \
    2>/dev/null; } 2>&1)
  echo "requests=$(wc -l <"$work/miss$1.txt") $(echo "$times" |
    awk '{printf "seconds=%s cpu_s=%.3f", $1, $2 + $3}')"
}
miss_server w >/dev/null
miss_curl w >/dev/null
[ -n "$miss_reference" ] && miss_server rw reference >/dev/null
for round in $(seq 0 $((miss_rounds - 1))); do
  if [ -n "$miss_reference" ]; then
    # Three sides: each goes first, second and third in turn.
    for side in $(echo server curl reference server curl | cut -d' ' -f$((round % 3 + 1))-$((round % 3 + 3))); do
      case $side in
        server) record "miss_server_$round" "$(miss_server "$round")" ;;
        curl) record "miss_curl_$round" "$(miss_curl "$round")" ;;
        reference) record "miss_reference_$round" "$(miss_server "r$round" reference)" ;;
      esac
    done
  elif [ $((round % 2)) = 0 ]; then
    record "miss_server_$round" "$(miss_server "$round")"
    record "miss_curl_$round" "$(miss_curl "$round")"
  else
    record "miss_curl_$round" "$(miss_curl "$round")"
    record "miss_server_$round" "$(miss_server "$round")"
  fi
done
record miss_rounds "n=$miss_rounds"
if [ "${BENCH_MISS_ONLY:-0}" = 1 ]; then
  report
  exit 0
fi

echo "== warming the cache" >&2
printf '%s\n' f4k.swf f64k.swf f1m.swf >"$work/warm.txt"
load --names "$work/warm.txt" --once >/dev/null
for _ in $(seq 100); do
  [ "$(stat -c %s "$work/cache/f1m.swf" 2>/dev/null || echo 0)" = 1048576 ] &&
    [ -f "$work/cache/f64k.swf" ] && [ -f "$work/cache/f4k.swf" ] && break
  sleep 0.1
done
# A cache file's check is remembered only once its last change is 2 s old
# (file times are coarse); until then every hit reads it.
sleep 2.1

# Each row: BENCH_CACHED_ROUNDS rounds (default 7) of one run a side, the
# two sides taking turns at going first, both driven by load_client (nginx
# over HTTP with the same connections, pacing and reader: a client of
# another make would put its own cost on the shared cores); the table takes
# the median of the rounds' ratios. wrk's figure against nginx is shown
# beside it, from one run. A 1 x 1 run is one round trip after another, and
# its speed depends on where the scheduler puts the two ends: on one CPU a
# 4 KiB round trip takes ~10 us, across two (a sleeping CPU woken by the
# other) ~80 us on a virtual machine, for either server. A run lands in one
# or the other by chance, hence the rounds: BENCH_ROUND_TRIP_ROUNDS
# (default 15) for the 1 x 1 rows, whose runs vary the most.
#
# The 1 x 1 rows are measured once more with both ends held on one CPU
# (taskset, both servers alike; BENCH_ONE_CPU_ROUNDS rounds, default 7): no
# sleeping CPU to wake, so the round trip is the two sides' own work. Shown
# beside the table, not a target.
round_trip_rounds=${BENCH_ROUND_TRIP_ROUNDS:-15}
one_cpu_rounds=${BENCH_ONE_CPU_ROUNDS:-7}
all_cpus=0-$(($(nproc) - 1))
# measure_round PREFIX ROW ROUND CONNS INFLIGHT [WRAPPER...]: one run a
# side (ROW's file, ROW being FILE or FILE_...), the side going first taking
# turns; records PREFIXours_ROW_ROUND and PREFIXnginx_ROW_ROUND.
measure_round() {
  local prefix=$1 row=$2 round=$3 conns=$4 inflight=$5 side
  shift 5
  for side in $( [ $((round % 2)) = 0 ] && echo "ours nginx" || echo "nginx ours"); do
    if [ "$side" = ours ]; then
      measure "${prefix}ours_${row}_$round" "$serve_pid" "$@" "$build/bench/load_client" \
        --port "$serve_port" --names "$work/${row%%_*}.txt" --connections "$conns" \
        --inflight "$inflight" --seconds "$seconds"
    else
      measure "${prefix}nginx_${row}_$round" "$nginx_pid" "$@" "$build/bench/load_client" --http \
        --port "$nginx_port" --names "$work/${row%%_*}.txt" --connections "$conns" \
        --inflight "$inflight" --seconds "$seconds"
    fi
  done
}
pin() {  # pin CPUS: the two servers' every thread
  local pid
  for pid in "$serve_pid" "$nginx_pid" $(pgrep -P "$nginx_pid" || true); do
    taskset -a -pc "$1" "$pid" >/dev/null
  done
}
for file in f4k f64k f1m; do
  echo "$file.swf" >"$work/$file.txt"
  for shape in "1 1" "1 16" "16 1"; do
    set -- $shape
    conns=$1 inflight=$2
    echo "== cached $file.swf: $conns connection(s), $inflight in flight" >&2
    row=${file}_${conns}_${inflight}
    rounds=$cached_rounds
    [ "$shape" = "1 1" ] && rounds=$round_trip_rounds
    record "rounds_$row" "n=$rounds"
    for round in $(seq 0 $((rounds - 1))); do
      measure_round "" "$row" "$round" "$conns" "$inflight"
    done
    WRK_PIPELINE=$inflight measure "wrk_$row" "$nginx_pid" wrk -t$((conns > 1 ? 2 : 1)) \
      -c"$conns" -d"${seconds}s" -s "$root/bench/wrk_report.lua" "${cdn_url}$file.swf"
  done
  echo "== cached $file.swf: 1 x 1 on one CPU" >&2
  pin 0
  for round in $(seq 0 $((one_cpu_rounds - 1))); do
    measure_round onecpu_ "$file" "$round" 1 1 taskset -c 0
  done
  pin "$all_cpus"
done
record cached_rounds "n=$cached_rounds"
record one_cpu_rounds "n=$one_cpu_rounds"

echo "== raw loopback TCP" >&2
record loopback "$("$build/bench/loopback_throughput" --seconds "$seconds")"

echo "== micro-benchmarks" >&2
"$build/bench/fileserver_microbench" --benchmark_min_time=0.3 --benchmark_format=json \
  >"$work/micro.json" 2>/dev/null
report

# The movie player (GUI build, under Xvfb): first call after load, peak memory,
# idle CPU, CPU while minimised and hidden; Chromium showing the same Ruffle
# files and movie in the same Xvfb, its runs alternating with ours
# (bench/player_setup.sh installs it). The test movie at 640x480 and the demo
# game at 960x640.
gui_build=${BENCH_GUI_BUILD_DIR:-$root/build-bench-gui}
bash "$root/bench/player_setup.sh" || echo "bench: no chromium, the player's reference is left out" >&2
cmake -G Ninja -S "$root" -B "$gui_build" -DCMAKE_BUILD_TYPE=Release -DLAUNCHER_BENCH=ON \
  -DLAUNCHER_TESTS=OFF >/dev/null &&
  ninja -C "$gui_build" -j2 player_bench colorkey_bench test_movies >/dev/null &&
  echo && xvfb-run -a -s "-screen 0 1280x1024x24" "$gui_build/bench/player_bench" --runs 3 --idle 15 &&
  echo && xvfb-run -a -s "-screen 0 1280x1024x24" "$gui_build/bench/player_bench" --runs 3 --idle 15 \
    --movie "$gui_build/movies/demo_game.swf" --size 960x640 --cpu-limit 0
# A colour-keyed full-screen movie window, without and with a compositor.
if [ -x "$gui_build/bench/colorkey_bench" ]; then
  for compositor in "" --compositor; do
    echo && xvfb-run -a -s "-screen 0 1280x1024x24" "$gui_build/bench/colorkey_bench" $compositor
  done
fi
# Time to play: the packed demo launcher from start to the update dialog, the
# game window and the movie's first call, cold and warm, packed and folder
# player.
echo && bash "$root/bench/time_to_play.sh"
