#!/usr/bin/env bash
# Installs everything the project needs on a fresh Debian 12 machine.
# Idempotent and non-interactive: packages already present are skipped,
# and apt-get update runs at most once per call.
set -euo pipefail

APT_PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache clang libclang-rt-14-dev
  zlib1g-dev libminizip-dev libcurl4-openssl-dev libsimpleini-dev libtinyxml-dev libsodium-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libcpp-httplib-dev libglib2.0-dev
  zip unzip python3 dpkg-dev file
  nginx-light wrk curl
  libgtk-3-dev libcairo2-dev libpango1.0-dev libx11-dev libxext-dev libxtst-dev
  fonts-dejavu-core fonts-wqy-microhei xvfb xauth x11-utils x11-xserver-utils xcompmgr imagemagick
  libwebkit2gtk-4.1-dev bubblewrap xdg-dbus-proxy libssl-dev haxe
  dbus-daemon
  # The core's Windows cross build, its tests run under Wine
  mingw-w64 g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 wine
)

missing=()
for p in "${APT_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "setup: installing ${missing[*]}"
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "setup: all packages present"
fi

# The movie player's web files: the pinned Ruffle package from npm
# (flash/player/package-lock.json). Reinstalled when the lock file changed
# since the last install (npm keeps a copy of it in node_modules).
if ! command -v npm >/dev/null 2>&1; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "setup: installing npm"
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends npm
fi
player_dir="$(cd "$(dirname "$0")/.." && pwd)/flash/player"
if [ ! -d "$player_dir/node_modules" ] ||
  ! cmp -s "$player_dir/package-lock.json" "$player_dir/node_modules/.package-lock.json.installed"; then
  echo "setup: npm ci in flash/player"
  npm ci --prefix "$player_dir" --no-audit --no-fund
  cp "$player_dir/package-lock.json" "$player_dir/node_modules/.package-lock.json.installed"
else
  echo "setup: player packages present"
fi
