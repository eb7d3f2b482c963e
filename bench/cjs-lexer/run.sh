#!/bin/sh
# The CommonJS export lexer's speed over the peer corpus (the CommonJS files
# of the Debian packages that tools/install-deps.sh unpacks), repeated to
# about 10 MB (CJS_LEXER_MB), timed inside each process: vorn's compiled
# (WebAssembly) and script lexers beside the C floor (cjs_lexer_bench, the
# same lexer built natively) and the peer, the carried acorn parsing the
# same files in vorn:
#   bench/cjs-lexer/run.sh [build-dir]
# ROUNDS (default 7) interleaved rounds of the four; each row gives the
# median rates and the median and min-max of the per-round ratio of rates
# (floor / vorn and acorn / vorn: above 1, vorn is slower). Targets: the
# compiled lexer at least 10x acorn's rate, the script lexer at least 3x.
set -e
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../common/rounds.sh"
out=${1:-out}
need "$out/vorn" "$out/cjs_lexer_bench"
peers="$here/../../out/deps/peers"
[ -d "$peers" ] || { echo "no $peers: run tools/install-deps.sh" >&2; exit 1; }
# The corpus of the lexer's peer test: .cjs files, .js files of packages
# that are not ES module packages, and underscore's UMD file.
files=$("$out/vorn" -e '
  const { peerFiles } = require(process.argv[1]);
  const path = require("path");
  const root = path.resolve(process.argv[2]);
  for (const f of peerFiles().keys()) console.log(path.join(root, f));
' "$here/../../test/script/tarsel/peers.js" "$peers" | tr '\n' ' ')

mb=${CJS_LEXER_MB:-10}
lexers="'$out/vorn' --expose-internals '$here/lexers.js'"
scratch cjs-lexer
rounds_run "$ROUNDS" "$scratch/r" "$lexers compiled $mb $files" "$lexers script $mb $files" \
  "'$out/cjs_lexer_bench' $mb $files" "$lexers acorn $mb $files"
FIGURE=rate
mbs() { rounds_median "$scratch/r" "$1"; }
echo "$(echo $files | wc -w) files repeated to $mb MB, $ROUNDS rounds, medians in MB/s"
printf '%-22s %7s %7s %7s  %-18s %-18s %s\n' "" vorn floor acorn "/floor" "/acorn" target
printf '%-22s %7s %7s %7s  %-18s %-18s %s\n' "compiled lexer (wasm)" "$(mbs 1)" "$(mbs 3)" "$(mbs 4)" \
  "$(rounds_ratio "$scratch/r" 1 3)" "$(rounds_ratio "$scratch/r" 1 4)" ">= 10x acorn (<= 0.10x)"
printf '%-22s %7s %7s %7s  %-18s %-18s %s\n' "script lexer" "$(mbs 2)" "$(mbs 3)" "$(mbs 4)" \
  "$(rounds_ratio "$scratch/r" 2 3)" "$(rounds_ratio "$scratch/r" 2 4)" ">= 3x acorn (<= 0.33x)"
