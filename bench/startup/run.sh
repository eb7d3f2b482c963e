#!/bin/sh
# Builds and runs the start-up benchmark against a build directory:
#   bench/startup/run.sh out [runs]
# Compares with the bare engine shell js102 (Debian's libmozjs-102 shell)
# and with startup_floor (built in <build-dir>: the same libraries and the
# start-up steps every run must take, without the runtime's own code),
# and shows `vorn -e 0` of a second build without the builtins' code caches
# (<build-dir>-nocache, configured and built here when missing or stale),
# and `vorn --frozen-intrinsics -e 0` against `vorn -e 0`.
set -e
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-out}
runs=${2:-15}
shell=$(command -v js102 || true)
if [ -z "$shell" ]; then
  echo "js102 not found: install the libmozjs-102 shell (package libmozjs-102-dev)" >&2
  exit 1
fi
bin=$(mktemp -d)
trap 'rm -rf "$bin"' EXIT
c++ -O2 -std=c++20 -o "$bin/startup_bench" "$here/startup_bench.cc"
src=$(cd "$here/../.." && pwd)
nocache="$out-nocache"
if [ ! -f "$nocache/CMakeCache.txt" ]; then
  build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$out/CMakeCache.txt" 2>/dev/null)
  cmake -S "$src" -B "$nocache" -G Ninja -DCMAKE_BUILD_TYPE="${build_type:-RelWithDebInfo}" \
        -DVORN_BUILTIN_CODE_CACHE=OFF > /dev/null
fi
log=$(mktemp)
ninja -j4 -C "$out" startup_floor > "$log" 2>&1 || { cat "$log" >&2; rm -f "$log"; exit 1; }
ninja -j4 -C "$nocache" vorn > "$log" 2>&1 || { cat "$log" >&2; rm -f "$log"; exit 1; }
rm -f "$log"
"$bin/startup_bench" "$out/vorn" "$shell" "$out/startup_floor" "$runs" "$nocache/vorn" "$here/freeze_floor.js"
