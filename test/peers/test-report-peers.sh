#!/usr/bin/env bash
# Diagnostic reports read by jq and Python's json module, with their values
# checked against the system's own tools (check_report.py: uname, nproc,
# ip, prlimit, ss, /proc/PID/maps), a terminal's entry under script(1), and
# a report that does not fit on a small full tmpfs.
# Usage: test-report-peers.sh VORN FIXTURES
set -euo pipefail

vorn=$1
fixtures=$2/report
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

fail() { echo "FAIL: $*" >&2; exit 1; }

python3 "$fixtures/check_report.py" "$vorn" "$fixtures/hold.js" "$work"

# Every target and layout parses in both readers.
"$vorn" --report-compact -e 'process.report.writeReport("compact.json")' 2>/dev/null
"$vorn" -e 'process.report.writeReport("indented.json")' 2>/dev/null
"$vorn" --report-filename=stdout -e 'process.report.writeReport()' \
  > stdout.json 2>/dev/null
"$vorn" -e 'process.report.writeReport("stderr")' 2> stderr.json
for f in compact.json indented.json stdout.json stderr.json held.json; do
  jq -e '.header.reportVersion == 3 and (.sharedObjects | length) > 0' "$f" \
    > /dev/null || fail "jq: $f"
  python3 -c 'import json, sys; json.load(open(sys.argv[1]))' "$f" ||
    fail "json: $f"
done
[ "$(wc -l < compact.json)" = 1 ] || fail "compact: more than one line"

# A terminal on stdout is a "tty" entry with the size stty gave it. (libuv
# reopens a terminal on a descriptor of its own, so "fd" is not 1.)
script -qec "stty cols 101 rows 31; $vorn -e '
  console.log(\"x\");
  const tty = process.report.getReport().libuv.find((e) => e.type === \"tty\");
  require(\"fs\").writeFileSync(\"tty.json\", JSON.stringify(tty));
'" /dev/null < /dev/null > /dev/null
jq -e '.writable == true and .width == 101 and .height == 31 and
       (.fd | type) == "number"' tty.json > /dev/null || fail "tty: $(cat tty.json)"

# A file system that fills up half-way through the report: the failure is
# reported, no name is returned and no partial file is left.
if unshare -rm true 2> /dev/null; then
  mkdir full
  unshare -rm sh -c '
    mount -t tmpfs -o size=16k tmpfs full &&
    head -c 12288 /dev/zero > full/filler &&
    "$1" --report-dir=full -e "console.log(\"name=\" + process.report.writeReport(\"r.json\"))" \
      > full.out 2> full.err
    ls full > full.ls' sh "$vorn"
  [ "$(cat full.out)" = "name=" ] || fail "full: $(cat full.out)"
  grep -q '^Failed to write Vorn.js report file: r.json directory: full (errno: 28)$' full.err ||
    fail "full: $(cat full.err)"
  ! grep -q 'report completed' full.err || fail "full: announced as completed"
  [ "$(cat full.ls)" = "filler" ] || fail "full: left $(cat full.ls)"
else
  echo "no user namespaces: the full file system case is left out"
fi
echo ok
