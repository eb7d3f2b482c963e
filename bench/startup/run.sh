#!/bin/sh
# Builds and runs the start-up benchmark against a build directory:
#   bench/startup/run.sh out [runs]
# Compares with the bare engine shell js102 (Debian's libmozjs-102 shell).
set -e
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-out}
runs=${2:-20}
shell=$(command -v js102 || true)
if [ -z "$shell" ]; then
  echo "js102 not found: install the libmozjs-102 shell (package libmozjs-102-dev)" >&2
  exit 1
fi
bin=$(mktemp -d)
trap 'rm -rf "$bin"' EXIT
c++ -O2 -std=c++20 -o "$bin/startup_bench" "$here/startup_bench.cc"
"$bin/startup_bench" "$out/vorn" "$shell" "$runs"
