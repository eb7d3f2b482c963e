#!/usr/bin/env bash
# Installs the Debian 12 packages the build needs, and unpacks node-acorn
# (without its dependencies) into out/deps/acorn, the JavaScript libraries
# that the CommonJS lexer's tests read into out/deps/peers/<package>, and the
# URL test tables of librust-url-dev into out/deps/url-tables. Quiet when
# nothing is missing.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
deps_dir="$root/out/deps"
acorn_dir="$deps_dir/acorn"

packages=(
  cmake ninja-build ccache g++ pkg-config
  libmozjs-102-dev libuv1-dev libssl-dev libicu-dev libc-ares-dev
  libnghttp2-dev libbrotli-dev zlib1g-dev libngtcp2-dev libnghttp3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # The CommonJS export lexer's WebAssembly build.
  clang-14 lld-14
  # Real peers for the socket and name-resolution tests.
  socat dnsmasq-base
  # Real peers for the compression tests (zlib-flate is in qpdf).
  gzip pigz brotli qpdf
  # Compiles the CommonJS lexer's ES module fixtures to CommonJS.
  esbuild
  # Real terminals for the line-editing tests.
  tmux expect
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

# The CommonJS files of these packages are the export lexer's peer corpus:
# yargs with its dependencies (escalade comes with browserslist), chalk's CommonJS build, underscore's UMD file.
lexer_peers=(
  node-yargs node-browserslist node-cliui node-get-caller-file
  node-require-directory node-string-width node-y18n node-yargs-parser
  node-chalk node-underscore
)
peers_dir="$deps_dir/peers"
for p in "${lexer_peers[@]}"; do
  [ -d "$peers_dir/$p/usr" ] && continue
  echo "install-deps: unpacking $p into $peers_dir/$p"
  mkdir -p "$peers_dir"
  rm -rf "$peers_dir/$p" "$peers_dir/${p}"_*.deb
  download() { (cd "$peers_dir" && apt-get download -qq -o APT::Sandbox::User=root "$p"); }
  download 2>/dev/null || { apt_update; download; }
  dpkg -x "$peers_dir/${p}"_*.deb "$peers_dir/$p"
  rm -f "$peers_dir/${p}"_*.deb
done

# The web platform's URL test tables, as librust-url-dev ships them.
url_tables_dir="$deps_dir/url-tables"
if ! ls "$url_tables_dir"/usr/share/cargo/registry/url-*/tests/urltestdata.json >/dev/null 2>&1; then
  echo "install-deps: unpacking librust-url-dev's test tables into $url_tables_dir"
  mkdir -p "$deps_dir"
  rm -rf "$url_tables_dir" "$deps_dir"/librust-url-dev_*.deb
  download_url() { (cd "$deps_dir" && apt-get download -qq -o APT::Sandbox::User=root librust-url-dev); }
  download_url 2>/dev/null || { apt_update; download_url; }
  dpkg -x "$deps_dir"/librust-url-dev_*.deb "$url_tables_dir"
fi
