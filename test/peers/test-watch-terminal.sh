#!/usr/bin/env bash
# `vorn --watch` on a real terminal (a pseudo-terminal that Python's pty
# module opens): the supervisor's lines are coloured, the screen is cleared
# before "Restarting" unless --watch-preserve-output is given.
# Usage: test-watch-terminal.sh VORN FIXTURES
set -euo pipefail

vorn=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

cat > "$work/drive.py" <<'PY'
import os, pty, select, signal, sys, time

vorn, workdir, *flags = sys.argv[1:]
app = os.path.join(workdir, 'app.js')
with open(app, 'w') as f:
    f.write("console.log('started'); setInterval(() => {}, 1000);\n")
pid, fd = pty.fork()
if pid == 0:
    # A terminal as a user has it: no CI marker or colour switch from
    # the environment that runs the tests.
    for name in ('CI', 'NO_COLOR', 'VORN_DISABLE_COLORS', 'FORCE_COLOR',
                 'TMUX', 'TERM_PROGRAM', 'COLORTERM', 'TEAMCITY_VERSION'):
        os.environ.pop(name, None)
    os.environ['TERM'] = 'xterm-256color'
    # The supervisor leaves through process.exit on SIGINT, without tearing
    # the engine down; a leak report would also fill the unread terminal.
    asan = os.environ.get('ASAN_OPTIONS')
    os.environ['ASAN_OPTIONS'] = (asan + ':' if asan else '') + 'detect_leaks=0'
    os.chdir(workdir)
    os.execv(vorn, [vorn, '--watch', *flags, 'app.js'])
output = b''
def read_until(marker, count, seconds=10):
    global output
    deadline = time.time() + seconds
    while output.count(marker) < count and time.time() < deadline:
        if not select.select([fd], [], [], 0.2)[0]:
            continue
        try:
            output += os.read(fd, 65536)
        except OSError:
            break
    return output.count(marker) >= count
ok = read_until(b'started', 1)
# The supervisor watches the file once the child's report has reached it.
time.sleep(0.5)
with open(app, 'a') as f:
    f.write('// edited\n')
ok = ok and read_until(b'started', 2)
os.kill(pid, signal.SIGINT)
os.waitpid(pid, 0)
sys.stdout.buffer.write(output)
sys.exit(0 if ok else 1)
PY

python3 "$work/drive.py" "$vorn" "$work" > "$work/cleared.txt" || fail "no restart: $(cat -v "$work/cleared.txt")"
grep -q $'\x1bc\x1b\\[32mRestarting \'app.js\'\x1b\\[39m' "$work/cleared.txt" ||
  fail "no clear and green Restarting line: $(cat -v "$work/cleared.txt")"

python3 "$work/drive.py" "$vorn" "$work" --watch-preserve-output > "$work/kept.txt" ||
  fail "no restart: $(cat -v "$work/kept.txt")"
grep -q $'\x1b\\[32mRestarting \'app.js\'' "$work/kept.txt" || fail "no Restarting line: $(cat -v "$work/kept.txt")"
if grep -q $'\x1bc' "$work/kept.txt"; then fail "the screen was cleared: $(cat -v "$work/kept.txt")"; fi
echo ok
