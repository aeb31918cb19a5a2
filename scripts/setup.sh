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
  # SHA-1 and Ed25519 in the Windows build (no mingw OpenSSL or libsodium)
  libgcrypt-mingw-w64-dev libgpg-error-mingw-w64-dev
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

# Sources of Debian packages the Windows cross build needs but Debian has no
# mingw package of, unpacked under build/third_party, outside version
# control. The pinned .dsc names the hashes of the other files, which
# dpkg-source checks; its signature cannot be checked without Debian's
# keyring, and the pinned hash stands for it.
third_party="$(cd "$(dirname "$0")/.." && pwd)/build/third_party"
debian_source() {  # debian_source DIR POOL_PATH SOURCE VERSION DSC_SHA256 FILES...
  local dir="$third_party/$1" pool=$2 source=$3 version=$4 sha=$5
  shift 5
  if [ -f "$dir/.version" ] && [ "$(cat "$dir/.version")" = "$version" ]; then
    echo "setup: $source sources present"
    return
  fi
  echo "setup: $source $version sources for the Windows build"
  local work
  work=$(mktemp -d)
  for f in "${source}_$version.dsc" "$@"; do
    curl -sSfL -o "$work/$f" "https://deb.debian.org/debian/pool/main/$pool/$f"
  done
  echo "$sha  $work/${source}_$version.dsc" | sha256sum -c --quiet
  (cd "$work" && dpkg-source --no-copy -x "${source}_$version.dsc" src >"$work/log" 2>&1) ||
    { cat "$work/log"; rm -rf "$work"; exit 1; }
  rm -rf "$dir"
  mkdir -p "$third_party"
  mv "$work/src" "$dir"
  echo "$version" >"$dir/.version"
  rm -rf "$work"
}

# minizip (with Debian's security patches) for the zip reader.
debian_source minizip m/minizip minizip 1.1-8+deb12u1 \
  1a518d106083cac24385382a34e0452b5a659919206a147a6f66d85d60adf135 \
  minizip_1.1.orig.tar.xz minizip_1.1-8+deb12u1.debian.tar.xz
# cpp-httplib for the HTTP tests' local server: Debian's package ships it
# split into a header and a Linux library; its source is the single header
# the library is meant to be used as (Windows is one of its systems).
debian_source cpp-httplib c/cpp-httplib cpp-httplib 0.11.4+ds-1+deb12u1 \
  a4dde747bbde7cc9fa62cdf50d61140a0eaefb7f1383497ef2d48daf3bf5f9ec \
  cpp-httplib_0.11.4+ds.orig.tar.xz cpp-httplib_0.11.4+ds-1+deb12u1.debian.tar.xz
