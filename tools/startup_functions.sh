#!/bin/sh
# Rewrites tools/startup_functions.txt from what a build's start-ups run:
#   tools/startup_functions.sh out
# Runs `vorn -e 0`, `vorn hello.js` and `vorn hello.mjs` (each a first
# console.log) under callgrind (Debian's valgrind) and lists, in order of
# run, every function of libdezoz2.so that ran. The build then lays these
# functions first in the library's code (CMakeLists.txt, start-up block).
# A function missing from the list still runs; it only costs a page fault
# elsewhere in the library.
set -e
out=${1:-out}
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
printf 'console.log("hello");\n' > "$tmp/hello.js"
cp "$tmp/hello.js" "$tmp/hello.mjs"
nm --defined-only "$out/libdezoz2.so" > "$tmp/symbols"
profile() {
  name=$1
  shift
  valgrind --tool=callgrind --demangle=no --callgrind-out-file="$tmp/$name.cg" \
    "$out/vorn" "$@" > /dev/null 2>&1
}
profile e0 -e 0
profile file "$tmp/hello.js"
profile module "$tmp/hello.mjs"
{
  sed -n '1,/^$/p' "$here/startup_functions.txt" | grep '^#'
  python3 - "$tmp/symbols" "$tmp/e0.cg" "$tmp/file.cg" "$tmp/module.cg" <<'PY'
import collections, re, sys
# A profile names one of the symbols at an address (a complete-object
# constructor, C1), while the code's section is named after another (C2):
# every name at the address is listed.
names_at = collections.defaultdict(list)
address_of = {}
for line in open(sys.argv[1]):
    fields = line.split()
    if len(fields) == 3 and fields[1] in "tTwW":
        names_at[fields[0]].append(fields[2])
        address_of.setdefault(fields[2], fields[0])
# callgrind names each object and function once as "(id) name" and by id
# after; "cob="/"cfn=" name callees, which appear as "fn=" where they run.
# Each run adds what the runs before it did not, sorted, so that the list
# changes only where the start-up path does.
known = set()
for path in sys.argv[2:]:
    seen = []
    objects, functions = {}, {}
    current_object = None
    for line in open(path, errors="replace"):
        m = re.match(r"^(c?)(ob|fn)=\((\d+)\)(?: (.*))?$", line.rstrip("\n"))
        if not m:
            continue
        callee, kind, ident, name = m.groups()
        table = objects if kind == "ob" else functions
        if name is not None:
            table[ident] = name
        if callee:
            continue
        if kind == "ob":
            current_object = objects.get(ident, "")
            continue
        name = re.sub(r"'\d+$", "", functions.get(ident, ""))
        # valgrind places code outside an object's .text section (the
        # functions already laid first) in no object, but still names it.
        # PLT stubs show as bare addresses, which nm does not know.
        if (name in address_of and
                (current_object.endswith("/libdezoz2.so") or
                 current_object == "???")):
            for alias in names_at[address_of[name]]:
                if alias not in known:
                    known.add(alias)
                    seen.append(alias)
    print("\n".join(sorted(seen)))
PY
} > "$tmp/list"
mv "$tmp/list" "$here/startup_functions.txt"
