#!/usr/bin/env bash
# Opt-in, not part of CI: installs Debian's chromium when it is missing,
# opens its DevTools on `vorn --inspect-brk SCRIPT` and writes a screenshot
# of the paused script.
#   tools/devtools-screenshot.sh [build directory] [script] [out.png]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out_dir=${1:-$root/out}
script=${2:-$root/bench/inspector-ws/idle.js}
png=${3:-devtools.png}
if ! command -v chromium > /dev/null; then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get install -y --no-install-recommends chromium python3-websockets
fi
python=/usr/bin/python3
[ -x "$python" ] || python=python3
"$python" "$root/tools/devtools_screenshot.py" "$out_dir/vorn" "$script" "$png"
