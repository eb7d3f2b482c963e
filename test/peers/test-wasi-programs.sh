#!/usr/bin/env bash
# C programs built for wasm32-wasi and run under vorn behave as the same
# sources built natively and run on the same tree: output, exit status and
# effects on the files. A last program tries every way out of its
# directory.
set -euo pipefail
vorn=$1
fixtures=$2
programs=$fixtures/wasi/programs
runner=$fixtures/wasi/run-program.js

# A guest ends through proc_exit, which leaves the engine in place as
# process.exit does: the sanitizer build's leak check would report it.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin"
for p in cat ls copy fileops misc escape; do
  clang-14 --target=wasm32-wasi -O2 -o "$work/bin/$p.wasm" "$programs/$p.c"
  cc -O2 -o "$work/bin/$p" "$programs/$p.c"
done

# The same tree twice: one for the native run, one for the guest.
make_tree() {
  mkdir -p "$1/sub/deeper"
  printf 'first line\nsecond line\n' > "$1/a.txt"
  head -c 100000 /dev/urandom > "$1/sub/blob.bin"
  printf 'x' > "$1/sub/deeper/x"
  ln -s a.txt "$1/link"
  # A directory listed in several calls, each going on from the cookie the
  # last one ended with.
  if [ -n "${MANY:-}" ]; then
    mkdir "$1/many"
    (cd "$1/many" && seq -f 'an-entry-with-a-long-name-%04g' 1 2000 | xargs touch)
  fi
}

fail=0
# compare NAME PROGRAM [args...]: runs both, compares output, status, tree.
compare() {
  local name=$1 prog=$2
  shift 2
  rm -rf "$work/native" "$work/guest"
  make_tree "$work/native"
  cp -a "$work/native" "$work/guest"
  local native_rc=0 guest_rc=0
  # Standard input: a fresh pipe from STDIN_CMD for each run, or a file.
  (cd "$work/native" && GREETING=hello "$work/bin/$prog" "$@" \
     < "${STDIN_FILE:-/dev/stdin}" > "$work/native.out" 2>&1) \
     < <(eval "${STDIN_CMD:-true}") || native_rc=$?
  (GREETING=hello "$vorn" --experimental-wasi-unstable-preview1 --no-warnings \
     "$runner" "$work/bin/$prog.wasm" "$work/guest" "$@" \
     < "${STDIN_FILE:-/dev/stdin}" > "$work/guest.out" 2>&1) \
     < <(eval "${STDIN_CMD:-true}") || guest_rc=$?
  if ! cmp -s "$work/native.out" "$work/guest.out" || [ $native_rc != $guest_rc ]; then
    echo "FAIL $name: native (status $native_rc), guest (status $guest_rc):"
    diff "$work/native.out" "$work/guest.out" | head -20 || true
    fail=1
  fi
  # Same files, same contents, same kinds (modes of new files follow the
  # umask on both sides).
  if ! diff -r --no-dereference "$work/native" "$work/guest" > /dev/null; then
    echo "FAIL $name: the trees differ"
    diff -r --no-dereference "$work/native" "$work/guest" || true
    fail=1
  fi
  echo "ok $name"
}

compare cat cat a.txt sub/blob.bin
compare "cat missing" cat missing.txt
compare ls ls .
compare "ls sub" ls sub
MANY=1 compare "ls many" ls many
compare copy copy sub/blob.bin sub/copy.bin
compare fileops fileops
compare "misc exit status" misc 3 "two words" ""
STDIN_CMD='sleep 1' compare "misc poll timeout" misc
STDIN_CMD='echo hi' compare "misc poll ready" misc
# A descriptor the kernel's poller refuses is always ready, as poll(2) has it.
STDIN_FILE=/dev/null compare "misc poll /dev/null" misc
WASI_RETURN_ON_EXIT=1 compare "misc returnOnExit" misc 5

# The copy keeps the times to the nanosecond.
rm -rf "$work/guest"; make_tree "$work/guest"
touch -d '2021-02-03 04:05:06.123456789' "$work/guest/a.txt"
"$vorn" --experimental-wasi-unstable-preview1 --no-warnings "$runner" \
  "$work/bin/copy.wasm" "$work/guest" a.txt b.txt > /dev/null
if [ "$(stat -c %y "$work/guest/a.txt")" != "$(stat -c %y "$work/guest/b.txt")" ]; then
  echo "FAIL copy times: $(stat -c %y "$work/guest/a.txt") vs $(stat -c %y "$work/guest/b.txt")"
  fail=1
fi

# The sandbox: every escape refused, nothing outside changed.
mkdir -p "$work/jail/box" "$work/jail/outside"
echo secret > "$work/jail/secret"
echo other > "$work/jail/outside/outside-file"
ln -s "$work/jail/outside" "$work/jail/box/pre"
before=$(cd "$work/jail" && find . -path ./box -prune -o -print | sort; cat secret)
if ! out=$("$vorn" --experimental-wasi-unstable-preview1 --no-warnings "$runner" \
           "$work/bin/escape.wasm" "$work/jail/box" "$work/jail/secret" secret); then
  echo "FAIL escape:"; echo "$out"; fail=1
fi
after=$(cd "$work/jail" && find . -path ./box -prune -o -print | sort; cat secret)
if [ "$before" != "$after" ]; then
  echo "FAIL escape: the host tree changed"; fail=1
fi
echo "ok escape"
exit $fail
