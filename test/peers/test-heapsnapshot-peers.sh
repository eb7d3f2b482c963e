#!/usr/bin/env bash
# Heap snapshots checked by a Python reader of the JSON snapshot format
# (fixtures/heapsnapshot/check_snapshot.py): a server with its sockets as
# native nodes, a worker's snapshot, snapshots on a signal, near the heap
# limit, and a near-limit snapshot whose directory cannot be written.
# Usage: test-heapsnapshot-peers.sh VORN FIXTURES
set -euo pipefail

vorn=$1
fixtures=$2/heapsnapshot
check=$fixtures/check_snapshot.py
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

fail() { echo "FAIL: $*" >&2; exit 1; }

# The runtime's native objects: the environment, the server's and the
# sockets' handles, with their script objects.
name=$("$vorn" "$fixtures/server.js" "$work/server.heapsnapshot")
[ "$name" = "$work/server.heapsnapshot" ] || fail "server: wrote [$name]"
python3 "$check" server.heapsnapshot --count SnapshotMarker=5 \
  --native "Vorn / Environment" --native "Vorn / TCPServerWrap"
# Both ends of both connections.
python3 - "$work/server.heapsnapshot" <<'PY' || fail "server: not 4 socket handles"
import json, sys
d = json.load(open(sys.argv[1]))
meta = d["snapshot"]["meta"]
native = meta["node_types"][0].index("native")
n, s = d["nodes"], d["strings"]
tcp = [i for i in range(0, len(n), 7)
       if n[i] == native and s[n[i + 1]] == "Vorn / TCPSocketWrap"]
sys.exit(0 if len(tcp) == 4 else 1)
PY

# A worker's snapshot is of the worker's heap, with its own native objects,
# taken while its script is busy.
name=$("$vorn" "$fixtures/worker.js" "$work/worker.heapsnapshot")
[ "$name" = "$work/worker.heapsnapshot" ] || fail "worker: wrote [$name]"
python3 "$check" worker.heapsnapshot --count WorkerMarker=3 \
  --count ParentMarker=0 --native "Vorn / Environment" \
  --native "Vorn / TCPServerWrap"

# One snapshot per signal, under generated names.
"$vorn" --heapsnapshot-signal=SIGUSR2 "$fixtures/signal.js"
count=0
for file in Heap.*.heapsnapshot; do
  [ -e "$file" ] || fail "signal: no snapshot"
  python3 "$check" "$file" --count SignalMarker=1
  count=$((count + 1))
  rm "$file"
done
[ "$count" = 2 ] || fail "signal: $count snapshots, wanted 2"
if "$vorn" --heapsnapshot-signal=SIGNOPE -e 0 2> err.txt; then
  fail "an unknown signal was accepted"
fi
grep -q ERR_UNKNOWN_SIGNAL err.txt || fail "unknown signal: $(cat err.txt)"

# Near the heap limit: one snapshot, complete, before the process runs out.
mkdir near
set +e
"$vorn" --max-old-space-size=40 --heapsnapshot-near-heap-limit=1 \
  --diagnostic-dir=near "$fixtures/grow.js" > /dev/null 2> near.err
set -e
written=$(grep -c '^Wrote snapshot to near/Heap\..*\.heapsnapshot$' near.err || true)
[ "$written" = 1 ] || fail "near limit: $written snapshots reported: $(head -3 near.err)"
files=(near/Heap.*.heapsnapshot)
[ "${#files[@]}" = 1 ] || fail "near limit: ${#files[@]} files"
python3 "$check" "${files[0]}" --count GrowthMarker=1

# Near the limit, into a directory that does not exist: each attempt is
# reported as failed, none as written, and the process still reaches the
# engine's own out-of-memory end instead of a pending exception's.
set +e
"$vorn" --max-old-space-size=40 --heapsnapshot-near-heap-limit=1 \
  --diagnostic-dir=missing "$fixtures/grow.js" > /dev/null 2> fail.err
set -e
grep -q '^Failed to write snapshot missing/Heap\..*ENOENT' fail.err ||
  fail "unwritable: no failure reported: $(head -3 fail.err)"
if grep -q '^Wrote snapshot' fail.err; then fail "unwritable: reported as written"; fi
grep -q 'JavaScript heap out of memory' fail.err ||
  fail "unwritable: did not end out of memory: $(tail -3 fail.err)"
echo ok
