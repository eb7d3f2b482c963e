#!/usr/bin/env bash
# Installs the Debian 12 packages the build needs, and unpacks node-acorn
# (without its dependencies) into out/deps/acorn. Quiet when nothing is missing.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
deps_dir="$root/out/deps"
acorn_dir="$deps_dir/acorn"

packages=(
  cmake ninja-build ccache g++ pkg-config
  libmozjs-102-dev libuv1-dev libssl-dev libicu-dev libc-ares-dev
  libnghttp2-dev libbrotli-dev zlib1g-dev libngtcp2-dev libnghttp3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # Real peers for the socket and name-resolution tests.
  socat dnsmasq-base
)

export DEBIAN_FRONTEND=noninteractive
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)

updated=
apt_update() {
  [ -n "$updated" ] && return
  "${sudo[@]}" apt-get update -qq
  updated=1
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  apt_update
  "${sudo[@]}" apt-get install -y -qq -o Dpkg::Use-Pty=0 --no-install-recommends "${missing[@]}"
fi

if [ ! -f "$acorn_dir/usr/share/nodejs/acorn/dist/acorn.js" ] ||
   [ ! -f "$acorn_dir/usr/share/nodejs/acorn-walk/dist/walk.js" ]; then
  echo "install-deps: unpacking node-acorn into $acorn_dir"
  mkdir -p "$deps_dir"
  rm -rf "$acorn_dir" "$deps_dir"/node-acorn_*.deb
  # The download lands in a directory apt's sandbox user may not reach.
  download() { (cd "$deps_dir" && apt-get download -qq -o APT::Sandbox::User=root node-acorn); }
  # A fresh image may have no (or stale) package lists.
  download 2>/dev/null || { apt_update; download; }
  dpkg -x "$deps_dir"/node-acorn_*.deb "$acorn_dir"
fi

# libjs-underscore's UMD build, run by the vm tests as a script no one here
# wrote.
underscore_dir="$deps_dir/underscore"
if [ ! -f "$underscore_dir/usr/share/javascript/underscore/underscore.js" ]; then
  echo "install-deps: unpacking libjs-underscore into $underscore_dir"
  mkdir -p "$deps_dir"
  rm -rf "$underscore_dir" "$deps_dir"/libjs-underscore_*.deb
  download_underscore() {
    (cd "$deps_dir" &&
     apt-get download -qq -o APT::Sandbox::User=root libjs-underscore)
  }
  download_underscore 2>/dev/null || { apt_update; download_underscore; }
  dpkg -x "$deps_dir"/libjs-underscore_*.deb "$underscore_dir"
fi
