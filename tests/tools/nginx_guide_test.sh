#!/usr/bin/env bash
# The operator's guide's nginx configuration (docs/nginx-game-site.conf)
# serving the demo game from a real nginx on a loopback port:
#   nginx_guide_test.sh BUILD_DIR SOURCE_DIR [--game]
# lays out the demo's servers (prepare-demo.sh: published content folder,
# update key), packs a demo launcher whose game address and update server
# are this nginx, signs it as the release workflow does, and checks byte for
# byte what nginx answers: the start data with connectPort echoed, the
# content folder and the update server's files. With --game (label "gui",
# under an X server) the packed launcher then runs against it: version
# check, start data, key file, dictionary and movie through the update
# dialog, and the game window opens. Exit 77 (skipped) without nginx, or
# for --game without a display or the movie player.
set -euo pipefail
build=$1
src=$2
game=${3:-}
fail() { echo "nginx guide test: $*" >&2; exit 1; }
skip() { echo "nginx guide test skipped: $*"; exit 77; }
nginx=$(command -v nginx || echo /usr/sbin/nginx)
[ -x "$nginx" ] || skip "nginx is missing (bash scripts/setup.sh)"
command -v curl >/dev/null || skip "curl is missing"
if [ "$game" = --game ]; then
  [ -n "${DISPLAY:-}" ] || skip "no X display"
  [ -f "$build/player/ruffle/ruffle.js" ] || skip "the movie player's files are not built"
fi

work=$(mktemp -d /tmp/launcher-nginx.XXXXXX)
chmod 755 "$work"  # nginx workers may run as another user
nginx_pid=
launcher_pid=
cleanup() {
  [ -n "$launcher_pid" ] && kill -- "-$launcher_pid" 2>/dev/null
  [ -n "$nginx_pid" ] && kill -QUIT "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
base=http://127.0.0.1:$port

# ---- The demo's folders: published content, update key, configuration.
demo=$work/demo
mkdir -p "$demo/config"
cp "$src"/samples/demo/* "$demo/config/"
movie=()
[ "$game" = --game ] && [ -f "$build/movies/demo_game.swf" ] && movie=(--movie "$build/movies/demo_game.swf")
bash "$src/tools/demo-site/prepare-demo.sh" "$build/tools" "$demo" "${movie[@]}" >/dev/null
site=$demo/site

# ---- nginx with the guide's server block, on this port and folder.
sed -e "s|listen 80;|listen 127.0.0.1:$port;|" -e "s|/srv/game|$site|" \
  -e "s|http://game.example.com|$base|g" "$src/docs/nginx-game-site.conf" >"$work/game-site.conf"
cat >"$work/nginx.conf" <<CONF
daemon off;
worker_processes 1;
pid $work/nginx.pid;
error_log $work/error.log;
events { worker_connections 64; }
http {
  access_log $work/access.log;
  client_body_temp_path $work/tmp-body;
  proxy_temp_path $work/tmp-proxy;
  fastcgi_temp_path $work/tmp-fastcgi;
  uwsgi_temp_path $work/tmp-uwsgi;
  scgi_temp_path $work/tmp-scgi;
  default_type application/octet-stream;
  include $work/game-site.conf;
}
CONF
"$nginx" -p "$work" -c "$work/nginx.conf" -e "$work/error.log" &
nginx_pid=$!
for _ in $(seq 1 50); do
  curl -s -o /dev/null "$base/asyn" && break
  sleep 0.1
done
kill -0 "$nginx_pid" 2>/dev/null || { cat "$work/error.log" >&2; fail "nginx did not start"; }

# ---- The launcher of this game: the sample settings with this server as
# game address and update server, packed and signed for release.
cg=$demo/config/cg.txt
sed -i -e "s|^firstUrl=.*|firstUrl=$base/startgame|" -e "s|^port=.*|port=$port|" \
  -e "s|^server=.*|server=127.0.0.1|" -e "s|127\.0\.0\.1:18080|127.0.0.1:$port|g" "$cg"
if [ "$game" = --game ]; then python3 "$src/samples/generate_images.py" "$demo/config" >/dev/null
else
  # Skin images made the fast way: every image the sample names, any size.
  python3 - "$demo/config" <<'PY'
import struct, sys, zlib
def png(path, w=64, h=64):
    raw = b"".join(b"\0" + b"\x80\x40\x20\xff" * w for _ in range(h))
    chunk = lambda t, d: struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))
for name in ["main1", "update", "logo"] + [f"{n}_{s}" for n in range(1, 30) for s in "nd"]:
    png(f"{sys.argv[1]}/{name}.png")
png(f"{sys.argv[1]}/style.png", 1024, 1024)
PY
fi
"$build/tools/launcher-pack/launcher-pack" --launcher "$build/app/launcher" --config "$demo/config" \
  --output "$site/launcher/game-launcher" >"$work/pack.log" 2>&1 || { cat "$work/pack.log" >&2; fail "launcher-pack refused the demo"; }
"$build/tools/launcher-sign/launcher-sign" --secret "$demo/keys/update.key" \
  --file "$site/launcher/game-launcher" >/dev/null || fail "launcher-sign refused the demo key"
version=$(sed -n 's/^version=//p' "$cg" | tr -d '\r')
printf '%s\n' "$version" >"$site/launcher/version.txt"

# ---- Byte for byte.
expect() {  # expect NAME URL FILE-WITH-EXPECTED-BODY [CONTENT-TYPE]
  local got=$work/got
  local type
  type=$(curl -s -o "$got" -w '%{http_code} %{content_type}' "$2")
  [ "${type%% *}" = 200 ] || fail "$1: status ${type%% *} for $2"
  cmp -s "$got" "$3" || { diff <(od -c "$3") <(od -c "$got") | head >&2; fail "$1: wrong bytes from $2"; }
  if [ -n "${4:-}" ] && [ "${type#* }" != "$4" ]; then fail "$1: type ${type#* } for $2, not $4"; fi
}
start_data() {
  printf '<?xml version="1.0" encoding="UTF-8"?>\n<root>\n'
  printf '  <flashVars>connectPort=%s&amp;user=demo&amp;pics=pics/hero.png,pics/map.png</flashVars>\n' "$1"
  printf '  <cdnUrl>%s/cdn/</cdnUrl>\n  <asynUrl>%s/asyn</asynUrl>\n</root>\n' "$base" "$base"
}
start_data 9027 >"$work/expected"
expect "start data" "$base/startgame?connectPort=9027&clientversionz=2" "$work/expected" \
  "text/xml; charset=utf-8"
expect "start data after a query" "$base/startgame?server=12&connectPort=9027&clientversionz=2" \
  "$work/expected"
start_data 0 >"$work/expected"
expect "start data, no port" "$base/startgame?server=12" "$work/expected"
expect "start data, port not a number" "$base/startgame?connectPort=1%3C%2FflashVars%3E" "$work/expected"
for f in hashkey.txt hashdict.zip GameFrame.swf pics/hero.png res/map/1.dat; do
  expect "content $f" "$base/cdn/$f?123" "$site/cdn/$f"
done
expect "version file" "$base/launcher/version.txt" "$site/launcher/version.txt"
expect "launcher" "$base/launcher/game-launcher" "$site/launcher/game-launcher"
expect "signature" "$base/launcher/game-launcher.sig" "$site/launcher/game-launcher.sig"
[ "$(stat -c %s "$site/launcher/game-launcher.sig")" = 64 ] || fail "the signature is not 64 bytes"
[ "$(curl -s -o /dev/null -w '%{http_code}' "$base/asyn")" = 204 ] || fail "asyn"
[ "$(curl -s -o /dev/null -w '%{http_code}' "$base/keys/update.key")" = 404 ] || fail "key served"
echo "nginx answers as the guide says (port $port)"

# A packed launcher keeps its command line: --help is no switch of its own
# (with firstUrl set it is ignored), so it starts, and without a display it
# ends at once saying so (the time limit only guards the test).
set +e
help_out=$(env -u DISPLAY -u WAYLAND_DISPLAY LAUNCHER_AUTOMATION=ok XDG_CACHE_HOME="$work/xdg-cache" \
  XDG_DATA_HOME="$work/xdg-data" XDG_CONFIG_HOME="$work/xdg-config" \
  timeout 15 "$site/launcher/game-launcher" --help 2>&1)
help_status=$?
set -e
[ "$help_status" = 1 ] || fail "packed --help without a display: status $help_status"
grep -q "needs a graphical display" <<<"$help_out" || fail "no word of the missing display: $help_out"
if grep -q "launcher-pack --launcher" <<<"$help_out"; then fail "a packed launcher answered --help"; fi
[ "$game" = --game ] || exit 0

# ---- The packed launcher against it, on the X server of the test.
program=$work/player/game-launcher
mkdir -p "$work/player"
cp "$site/launcher/game-launcher" "$program"
log=$work/launcher.log
env LAUNCHER_LOG=1 LAUNCHER_AUTOMATION=ok XDG_CACHE_HOME="$work/xdg-cache" \
  XDG_DATA_HOME="$work/xdg-data" XDG_CONFIG_HOME="$work/xdg-config" \
  setsid "$program" >"$log" 2>&1 &
launcher_pid=$!
requested() { grep -q "\"GET $1" "$work/access.log"; }
for _ in $(seq 1 600); do
  grep -q "launcher: game window opens" "$log" && requested /cdn/GameFrame.swf && break
  kill -0 "$launcher_pid" 2>/dev/null || break
  sleep 0.1
done
grep -q "launcher: game window opens" "$log" || { tail -30 "$log" >&2; fail "the game window did not open"; }
for path in "/launcher/version.txt" "/startgame?connectPort=" "/asyn" "/cdn/hashkey.txt?" \
            "/cdn/hashdict.zip?" "/cdn/GameFrame.swf?"; do
  requested "$path" || { cat "$work/access.log" >&2; fail "the launcher did not ask for $path"; }
done
if [ ${#movie[@]} -gt 0 ]; then
  # The demo game asks the file server for its pictures, which fetches them here.
  for _ in $(seq 1 300); do requested /cdn/pics/map.png && break; sleep 0.1; done
  requested /cdn/pics/hero.png && requested /cdn/pics/map.png ||
    { tail -30 "$log" >&2; fail "the demo game's pictures did not come through the file server"; }
fi
echo "the packed launcher played the demo game from nginx"
