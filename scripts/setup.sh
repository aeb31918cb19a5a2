#!/usr/bin/env bash
# Installs everything the project needs on a fresh Debian 12 machine.
# Idempotent and non-interactive: packages already present are skipped,
# and apt-get update runs at most once per call.
set -euo pipefail

APT_PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache clang libclang-rt-14-dev
  zlib1g-dev libdeflate-dev libminizip-dev libcurl4-openssl-dev libsimpleini-dev libtinyxml-dev libsodium-dev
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

# minizip for the Windows cross build: Debian has no mingw package of it, so
# its Debian source package (with Debian's security patches) is unpacked into
# build/third_party/minizip, outside version control. The pinned .dsc names
# the hashes of the other two files, which dpkg-source checks.
minizip_dir="$(cd "$(dirname "$0")/.." && pwd)/build/third_party/minizip"
minizip_version=1.1-8+deb12u1
minizip_dsc_sha256=1a518d106083cac24385382a34e0452b5a659919206a147a6f66d85d60adf135
if [ ! -f "$minizip_dir/.version" ] || [ "$(cat "$minizip_dir/.version")" != "$minizip_version" ]; then
  echo "setup: minizip $minizip_version sources for the Windows build"
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  for f in "minizip_$minizip_version.dsc" minizip_1.1.orig.tar.xz "minizip_$minizip_version.debian.tar.xz"; do
    curl -sSfL -o "$work/$f" "https://deb.debian.org/debian/pool/main/m/minizip/$f"
  done
  echo "$minizip_dsc_sha256  $work/minizip_$minizip_version.dsc" | sha256sum -c --quiet
  # Its signature cannot be checked without Debian's keyring; the hash above
  # stands for it.
  (cd "$work" && dpkg-source --no-copy -x "minizip_$minizip_version.dsc" src >"$work/log" 2>&1) ||
    { cat "$work/log"; exit 1; }
  rm -rf "$minizip_dir"
  mkdir -p "$(dirname "$minizip_dir")"
  mv "$work/src" "$minizip_dir"
  echo "$minizip_version" >"$minizip_dir/.version"
else
  echo "setup: minizip sources present"
fi
