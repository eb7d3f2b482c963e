#!/bin/sh
# The CommonJS export lexer's speed over the peer corpus (the CommonJS files
# of the Debian packages that tools/install-deps.sh unpacks), repeated to
# about 50 MB: the native C lexer as the floor, then in one vorn run the
# compiled (WebAssembly) lexer, the script lexer and the carried acorn:
#   bench/cjs-lexer/run.sh [build-dir]
set -e
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-out}
[ -x "$out/vorn" ] && [ -x "$out/cjs_lexer_bench" ] ||
  { echo "build $out first (vorn and cjs_lexer_bench)" >&2; exit 1; }
peers="$here/../../out/deps/peers"
[ -d "$peers" ] || { echo "no $peers: run tools/install-deps.sh" >&2; exit 1; }
# The corpus of the lexer's peer test: .cjs files, .js files of packages
# that are not ES module packages, and underscore's UMD file.
files=$("$out/vorn" -e '
  const { peerFiles } = require(process.argv[1]);
  const path = require("path");
  const root = path.resolve(process.argv[2]);
  for (const f of peerFiles().keys()) console.log(path.join(root, f));
' "$here/../../test/script/tarsel/peers.js" "$peers")
"$out/cjs_lexer_bench" $files
"$out/vorn" --expose-internals "$here/lexers.js" $files
