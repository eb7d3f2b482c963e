#!/usr/bin/env bash
# Installs the Debian 12 packages the build needs, and unpacks node-acorn
# (without its dependencies) into out/deps/acorn, the JavaScript libraries
# that the CommonJS lexer's tests read into out/deps/peers/<package>, the
# URL test tables of librust-url-dev into out/deps/url-tables, and the IDNA
# conformance data and Encoding Standard indexes into out/deps/idna and
# out/deps/encoding-index, and libjs-source-map into out/deps/source-map.
# Quiet when nothing is missing.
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
  # Real peers of the HTTP/1 tests and benchmark.
  curl wrk nginx-light
  # Real peers of the HTTP/2 tests and benchmark (nghttp, h2load, nghttpd).
  nghttp2-client nghttp2-server
  # Real peers of the fetch tests: nginx's brotli filter, Python's email parser.
  libnginx-mod-http-brotli-filter python3
  # ICU's converter tool, the peer of buffer.transcode.
  icu-devtools
  # Real peers and vector files for the crypto tests.
  openssl python3-cryptography-vectors rng-tools5
  # The bundle the compiled-in root certificates are picked from.
  ca-certificates
  # Real terminals for the line-editing tests.
  tmux expect
  # Perl's prove and TAP::Parser, the peers of the test runner's TAP.
  perl
  # Walks an aborted process by the post-mortem symbols.
  gdb
  # Read and check diagnostic reports and trace files (jq; ip and ss;
  # prlimit and script).
  jq iproute2 util-linux
  # Decodes and encodes the inspector protocol's CBOR in its peer test.
  python3-cbor2
  # The debugger client of the debugging port's peer test and benchmark.
  python3-websockets
  # WASI test programs: C for wasm32-wasi, and modules from WebAssembly text.
  wasi-libc libclang-rt-14-dev-wasm32 wabt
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

# Unpacks each Debian package named after DIR into DIR/<package>, unless
# it is there already.
unpack_packages() {
  local dir=$1 p
  shift
  for p; do
    [ -d "$dir/$p/usr" ] && continue
    echo "install-deps: unpacking $p into $dir/$p"
    mkdir -p "$dir"
    rm -rf "${dir:?}/$p" "$dir/${p}"_*.deb
    download() { (cd "$dir" && apt-get download -qq -o APT::Sandbox::User=root "$p"); }
    download 2>/dev/null || { apt_update; download; }
    dpkg -x "$dir/${p}"_*.deb "$dir/$p"
    rm -f "$dir/${p}"_*.deb
  done
}

# The CommonJS files of these packages are the export lexer's peer corpus:
# yargs with its dependencies (escalade comes with browserslist), chalk's CommonJS build, underscore's UMD file.
unpack_packages "$deps_dir/peers" \
  node-yargs node-browserslist node-cliui node-get-caller-file \
  node-require-directory node-string-width node-y18n node-yargs-parser \
  node-chalk node-underscore

# What yargs and chalk need beyond the lexer's corpus to run, for the
# policy test's real dependency tree (kept apart: the corpus stays as is).
unpack_packages "$deps_dir/policy-peers" \
  node-strip-ansi node-wrap-ansi node-slice-ansi node-wcwidth.js \
  node-ansi-styles node-ansi-regex node-defaults node-color-convert \
  node-color-name node-clone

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

# Test data only, unpacked without dependencies: the Unicode IDNA
# conformance file and punycode samples, and the Encoding Standard's indexes
# (as tables in Rust source).
unpack_data() {  # directory, file that shows it is there, packages...
  local dir=$1 check=$2
  shift 2
  [ -f "$dir/$check" ] && return
  echo "install-deps: unpacking $* into $dir"
  mkdir -p "$deps_dir"
  rm -rf "$dir"
  local p
  for p in "$@"; do
    rm -f "$deps_dir/${p}"_*.deb
    (cd "$deps_dir" && apt-get download -qq -o APT::Sandbox::User=root "$p") 2>/dev/null ||
      { apt_update; (cd "$deps_dir" && apt-get download -qq -o APT::Sandbox::User=root "$p"); }
    dpkg -x "$deps_dir/${p}"_*.deb "$dir"
  done
}
# An independent source-map consumer, the peer of the SourceMap model.
unpack_data "$deps_dir/source-map" usr/share/javascript/source-map/source-map.js \
  libjs-source-map
unpack_data "$deps_dir/idna" usr/share/cargo/registry/idna-0.3.0/tests/IdnaTestV2.txt \
  librust-idna-dev
unpack_data "$deps_dir/encoding-index" \
  usr/share/cargo/registry/encoding-index-korean-1.20141219.5/euc_kr.rs \
  librust-encoding-index-singlebyte-dev librust-encoding-index-japanese-dev \
  librust-encoding-index-simpchinese-dev librust-encoding-index-tradchinese-dev \
  librust-encoding-index-korean-dev
