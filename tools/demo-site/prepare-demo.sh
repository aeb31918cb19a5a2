#!/usr/bin/env bash
# Lays out the demo's web servers for demo-site and signs the demo's updates.
#
#   prepare-demo.sh TOOLS_DIR DEMO_DIR [--movie SWF] [--publish PROGRAM VERSION]
#
# TOOLS_DIR is the build's tools folder (with cdn-publish, launcher-keygen,
# launcher-sign); DEMO_DIR holds config/ (a copy of samples/demo). Writes:
#   DEMO_DIR/keys/       the demo's update key pair (made once; the secret
#                        never lies under the served folder)
#   DEMO_DIR/config/cg.txt  updatePublicKey set to the demo key
#   DEMO_DIR/site/       the root for `demo-site --root DEMO_DIR/site`:
#     index.html, pay/index.html  the operator's home and recharge pages
#                        (demo-site serves the launcher page /portal/ itself)
#     cdn/               game files published with cdn-publish: the game
#                        frame movie (SWF given with --movie, normally the
#                        build's movies/demo_game.swf; a stand-in without
#                        it), the pictures the demo game shows (pics/) and
#                        a few other resources
#     launcher/version.txt  the published launcher version ("1.0": current)
# With --publish, PROGRAM is published as launcher/game-launcher with its
# signature and VERSION as the published version.
set -euo pipefail

usage() {
  echo "usage: $0 TOOLS_DIR DEMO_DIR [--movie SWF] [--publish PROGRAM VERSION]" >&2
  exit 2
}
[ $# -ge 2 ] || usage
tools=$1
demo=$2
shift 2
movie=
publish_program=
publish_version=
while [ $# -gt 0 ]; do
  case $1 in
    --movie)
      [ $# -ge 2 ] || usage
      movie=$2
      shift 2
      ;;
    --publish)
      [ $# -ge 3 ] || usage
      publish_program=$2
      publish_version=$3
      shift 3
      ;;
    *) usage ;;
  esac
done
site=$demo/site
keys=$demo/keys

mkdir -p "$site/cdn/res/ui" "$site/cdn/res/map" "$site/cdn/pics" "$site/launcher" "$site/pay" \
  "$keys"

# ---- Update key: made once, its public half goes into the configuration.
if [ ! -f "$keys/update.key" ]; then
  "$tools/launcher-sign/launcher-keygen" --public "$keys/update.pub" --secret "$keys/update.key" \
    >/dev/null
fi
public_key=$(tr -d ' \r\n' <"$keys/update.pub")
cg=$demo/config/cg.txt
if grep -q '^updatePublicKey=' "$cg"; then
  sed -i "s/^updatePublicKey=.*/updatePublicKey=$public_key/" "$cg"
else
  echo "updatePublicKey=$public_key" >>"$cg"
fi

# ---- Content-delivery folder: the game frame movie, the demo game's
# pictures and a few resources, published with the launcher's own check
# values (the demo site's start data names the pictures in "pics").
if [ -n "$movie" ]; then
  cp "$movie" "$site/cdn/GameFrame.swf"
else
  printf 'FWS\x0a demo game frame movie\n' >"$site/cdn/GameFrame.swf"
fi
python3 "$(dirname "$0")/demo_pictures.py" "$site/cdn/pics"
printf 'demo interface texts\n' >"$site/cdn/res/ui/texts.txt"
head -c 4096 /dev/zero | tr '\0' 'm' >"$site/cdn/res/map/1.dat"
printf 'PNG stand-in\n' >"$site/cdn/res/ui/logo.png"
"$tools/cdn-publish/cdn-publish" "$site/cdn" >/dev/null

# ---- The operator's pages (the launcher page is demo-site's /portal/).
cat >"$site/index.html" <<'HTML'
<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Home</title></head>
<body><h1>Demo home page</h1><p><a href="/portal/">Launcher page</a></p></body></html>
HTML
cat >"$site/pay/index.html" <<'HTML'
<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Recharge</title></head>
<body><h1>Demo recharge page</h1></body></html>
HTML

# ---- Update server.
if [ -n "$publish_program" ]; then
  cp "$publish_program" "$site/launcher/game-launcher"
  "$tools/launcher-sign/launcher-sign" --secret "$keys/update.key" \
    --file "$site/launcher/game-launcher" >/dev/null
  printf '%s\n' "$publish_version" >"$site/launcher/version.txt"
else
  printf '1.0\n' >"$site/launcher/version.txt"
fi
echo "demo site prepared in $site (updatePublicKey=$public_key)"
