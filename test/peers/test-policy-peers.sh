#!/usr/bin/env bash
# Policy manifests over real dependency trees: Debian's yargs (with its
# dependencies) and chalk, unpacked by tools/install-deps.sh. Every file's
# integrity comes from sha384sum and the entry's and manifest's from
# openssl; vorn must accept them all, and refuse a tampered file with the
# digest sha384sum computes for it.
# Usage: test-policy-peers.sh VORN FIXTURES
set -euo pipefail

vorn=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
deps=$(cd "$(dirname "$0")/../.." && pwd)/out/deps
[ -d "$deps/peers/node-yargs/usr" ] && [ -d "$deps/policy-peers/node-clone/usr" ] ||
  { echo "skipped: no unpacked packages in $deps: run tools/install-deps.sh"; exit 0; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -p "$work/app/vorn_modules"
for p in "$deps"/peers/node-{yargs,browserslist,cliui,get-caller-file,require-directory,string-width,y18n,yargs-parser,chalk} \
         "$deps"/policy-peers/node-*; do
  cp -rL "$p/usr/share/nodejs/." "$work/app/vorn_modules/"
done
cat > "$work/app/app.js" <<'JS'
const yargs = require('yargs/yargs');
const { Chalk } = require('chalk');
const argv = yargs(['--count', '3', 'extra']).parse();
console.log(argv.count, argv._.join(','), new Chalk({ level: 1 }).green('ok'));
JS

sha384_of() { sha384sum "$1" | cut -d' ' -f1 | tr a-f A-F | basenc --base16 -d | base64 -w0; }
openssl_of() { openssl dgst "-$1" -binary "$2" | base64 -w0; }

# Every package file a resource with sha384sum's digest, resolving through
# the scope of its folder.
make_manifest() {
  cd "$work/app"
  {
    echo '{ "resources": {'
    printf '  "./app.js": { "integrity": "sha256-%s sha512-%s",\n' \
      "$(openssl_of sha256 app.js)" "$(openssl_of sha512 app.js)"
    echo '    "dependencies": { "yargs/yargs": true, "chalk": true } },'
    find vorn_modules -type f |
      sort | while read -r f; do
        printf '  "./%s": { "integrity": "sha384-%s", "cascade": true },\n' "$f" "$(sha384_of "$f")"
      done
    echo '  "./unused": { "integrity": true } },'
    echo '  "scopes": { "./vorn_modules/": { "dependencies": true } } }'
  } > "$work/app/policy.json"
}
make_manifest

# yargs-parser refuses the runtime's own version number without this.
export YARGS_MIN_NODE_VERSION=0
run() {
  (cd "$work/app" && "$vorn" --no-warnings --experimental-policy="$work/app/policy.json" \
    --policy-integrity="sha512-$(openssl_of sha512 "$work/app/policy.json")" app.js)
}

out=$(run 2>&1) || fail "the listed tree did not run: $out"
[ "$out" = $'3 extra \e[32mok\e[39m' ] || fail "unexpected output: $(printf %q "$out")"

# The app may not reach what its map does not list.
echo "require('fs');" >> "$work/app/app.js"
make_manifest
out=$(run 2>&1) && fail "an unlisted builtin loaded"
grep -q 'ERR_MANIFEST_DEPENDENCY_MISSING' <<<"$out" || fail "no missing dependency: $out"
sed -i '$d' "$work/app/app.js"
make_manifest

# A tampered dependency deep in the tree.
target=$(find "$work/app/vorn_modules/yargs-parser" -name 'index.cjs' | head -1)
echo '// tampered' >> "$target"
out=$(run 2>&1) && fail "a tampered file loaded"
grep -qF "Integrities found are: sha384-$(sha384_of "$target")" <<<"$out" ||
  fail "the digest of the tampered file differs from sha384sum's: $out"
grep -qF "yargs-parser" <<<"$out" || fail "the refusal names another file: $out"

# The manifest itself changed after its digest was taken.
good=$(openssl_of sha512 "$work/app/policy.json")
echo ' ' >> "$work/app/policy.json"
out=$( (cd "$work/app" && "$vorn" --no-warnings --experimental-policy="$work/app/policy.json" \
         --policy-integrity="sha512-$good" app.js) 2>&1) && fail "a changed manifest was accepted"
grep -qF "Integrities found are: sha512-$(openssl_of sha512 "$work/app/policy.json")" <<<"$out" ||
  fail "the manifest digest differs from openssl's: $out"
echo ok
