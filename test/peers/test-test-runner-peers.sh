#!/usr/bin/env bash
# vorn's TAP against Perl's TAP harness: `prove --exec vorn` over a fixture
# folder counts the same files, tests and failures as `vorn --test`, and
# TAP::Parser reads vorn's reports (the runner's and each file's) without a
# parse error.
# Usage: test-test-runner-peers.sh VORN FIXTURES
set -euo pipefail

vorn=$1
fixtures=$2/test-runner/prove
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
expect() { # name, got, wanted
  [ "$2" = "$3" ] || fail "$1: got [$2], wanted [$3]"
}

files=("$fixtures"/*)

# prove's counts.
prove --exec "$vorn" "${files[@]}" > "$work/prove.txt" 2>&1 || true
summary=$(grep -E '^Files=' "$work/prove.txt") || fail "no prove summary: $(cat "$work/prove.txt")"
prove_files=$(sed -E 's/^Files=([0-9]+),.*/\1/' <<<"$summary")
prove_tests=$(sed -E 's/^Files=[0-9]+, Tests=([0-9]+),.*/\1/' <<<"$summary")
prove_failed_tests=$(grep -oE 'Tests: [0-9]+ Failed: [0-9]+' "$work/prove.txt" |
  awk '{ n += $4 } END { print n + 0 }')
prove_failed_files=$(grep -cE '\(Wstat: ' "$work/prove.txt" || true)

# vorn's counts: files are the runner's subtests, tests the points one level in.
status=0
"$vorn" --test "$fixtures" > "$work/vorn.txt" 2> "$work/vorn.err" || status=$?
expect "vorn --test exit status" "$status" 1
expect "files" "$(sed -nE 's/^# tests ([0-9]+)$/\1/p' "$work/vorn.txt")" "$prove_files"
expect "failed files" "$(sed -nE 's/^# fail ([0-9]+)$/\1/p' "$work/vorn.txt")" "$prove_failed_files"
expect "tests" "$(grep -cE '^    (not )?ok ' "$work/vorn.txt")" "$prove_tests"
expect "failed tests" "$(grep -E '^    not ok ' "$work/vorn.txt" | grep -cv '# TODO' || true)" "$prove_failed_tests"
[ "$prove_files" -eq "${#files[@]}" ] || fail "prove ran $prove_files files"
[ "$prove_tests" -gt 0 ] || fail "prove counted no tests"

# TAP::Parser over every report.
cat > "$work/parse.pl" <<'PERL'
use strict; use warnings; use TAP::Parser;
local $/; my $tap = <STDIN>;
my $parser = TAP::Parser->new({ tap => $tap });
while (my $result = $parser->next) { }
my @errors = $parser->parse_errors;
print "$_\n" for @errors;
printf "version %s plan %s tests %d failed %d\n", $parser->version, $parser->plan,
  $parser->tests_run, scalar($parser->failed);
exit(@errors ? 1 : 0);
PERL
perl "$work/parse.pl" < "$work/vorn.txt" > "$work/parsed.txt" ||
  fail "TAP::Parser rejected vorn --test's report: $(cat "$work/parsed.txt")"
expect "runner report" "$(cat "$work/parsed.txt")" "version 13 plan 1..3 tests 3 failed 1"
for file in "${files[@]}"; do
  "$vorn" "$file" > "$work/one.txt" 2>/dev/null || true
  perl "$work/parse.pl" < "$work/one.txt" > "$work/parsed.txt" ||
    fail "TAP::Parser rejected the report of $file: $(cat "$work/parsed.txt")"
done
echo ok
