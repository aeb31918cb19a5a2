#!/usr/bin/env bash
# The Debian package as a player's machine gets it:
#   package_test.sh BUILD_DIR CPACK
# builds the .deb from BUILD_DIR with cpack, checks that dpkg-deb shows the
# dependencies dpkg-shlibdeps computed and the FHS paths, unpacks it into a
# scratch root where the launcher and the tools run, and checks that
# `cmake --install` installs the same files. Exit 77 (skipped) without cpack
# or the Debian tools.
set -euo pipefail
build=$1
cpack=${2:-cpack}
for tool in "$cpack" dpkg-deb dpkg-shlibdeps file; do
  command -v "$tool" >/dev/null || { echo "package test skipped: $tool is missing"; exit 77; }
done
work=$(mktemp -d /tmp/launcher-package.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "package test: $*" >&2; exit 1; }

# gzip instead of the package's xz: the same contents, built faster.
if ! "$cpack" --config "$build/CPackConfig.cmake" -B "$work/out" \
    -D CPACK_DEBIAN_COMPRESSION_TYPE=gzip >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  fail "cpack failed"
fi
deb=$(ls "$work"/out/*.deb)
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"
dpkg-deb --info "$deb" | sed -n '/^ [A-Z]/,$p'

depends=$(dpkg-deb --field "$deb" Depends)
[ -n "$depends" ] || fail "no Depends field: dpkg-shlibdeps did not run"
# Versioned dependencies come only from the shared libraries' symbols files.
for lib in 'libc6 (>= ' 'libcurl' 'libsodium' 'libminizip' 'libstdc++6 (>= '; do
  grep -qF "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done

root=$work/root
dpkg -x "$deb" "$root"
for f in usr/bin/launcher usr/bin/launcher-pack usr/bin/cdn-publish usr/bin/launcher-keygen \
         usr/bin/launcher-sign usr/bin/launcher-serve; do
  [ -x "$root/$f" ] || fail "$f is not in the package"
done
if [ -d "$build/player" ]; then
  [ -f "$root/usr/share/launcher/player/index.html" ] || fail "the player's files are not in the package"
  [ -f "$root/usr/share/launcher/player/ruffle/ruffle.js" ] || fail "Ruffle is not in the package"
  grep -qF 'libwebkit2gtk-4.1-0' <<<"$depends" || fail "Depends lacks WebKitGTK: $depends"
fi
for f in README.md operator-guide.md settings.md; do
  [ -f "$root/usr/share/doc/launcher/$f" ] || fail "usr/share/doc/launcher/$f is not in the package"
done
if find "$root" -path '*/usr/local*' | grep -q .; then fail "files under /usr/local"; fi

# The unpacked program and the tools run from the scratch root.
version=$("$root/usr/bin/launcher" --version)
[[ $version == "launcher "* ]] || fail "launcher --version said: $version"
"$root/usr/bin/launcher" --help | grep -qF "launcher-pack --launcher $root/usr/bin/launcher" ||
  fail "launcher --help does not say how to pack it"
for tool in launcher-pack cdn-publish launcher-keygen launcher-sign launcher-serve; do
  "$root/usr/bin/$tool" --help >/dev/null || fail "$tool --help failed"
done
echo "installed: $version"

# cmake --install puts the same files in the same places.
cmake --install "$build" --prefix "$work/install/usr" >/dev/null
diff <(cd "$root" && find . -type f | sort) <(cd "$work/install" && find . -type f | sort) ||
  fail "cmake --install and the package differ"
