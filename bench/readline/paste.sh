#!/bin/sh
# A paste into a terminal-mode line editor: SIZE bytes (default 100000)
# written to a pseudo-terminal in one burst, then Enter, until the program
# reports the line's length. vorn's readline prompt (rl.question) beside the
# floor (bench/readline/paste_floor: raw mode, each read echoed as it comes).
# No peer program is named for this row. ROUNDS (default 7) interleaved
# rounds; the target is that vorn takes well under a second:
#   bench/readline/paste.sh [build directory] [size]
set -e
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../common/rounds.sh"
out=${1:-out}
size=${2:-100000}
vorn="$out/vorn"
floor="$out/paste_floor"
need "$vorn" "$floor"
command -v python3 > /dev/null || { echo "python3 is needed" >&2; exit 1; }

question="const rl = require('readline').createInterface({ input: process.stdin,
  output: process.stdout, terminal: true });
rl.question('> ', (line) => { process.stdout.write('\\r\\nGOT ' + line.length + '\\r\\n'); rl.close(); });"

echo "paste of $size bytes into a terminal, $ROUNDS rounds"
compare "readline prompt" "< 1 s" \
  "python3 '$here/pty_paste.py' $size '$vorn' -e \"\$question\"" \
  "python3 '$here/pty_paste.py' $size '$floor'"
