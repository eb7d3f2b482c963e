#!/usr/bin/env bash
# libdezoz2.so exports what its public headers declare for hosts and
# add-ons (every VORN_EXPORT function and class, every stable-interface
# function) and not the runtime's internals, read with binutils' nm; and a
# host program built from those headers alone links and runs.
# Usage: test-library-exports.sh VORN FIXTURES
set -euo pipefail

vorn=$(readlink -f "$1")
root=$(cd "$2/../.." && pwd)
library=$(dirname "$vorn")/libdezoz2.so
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Every symbol is in the unrestricted copy the test programs link; what
# the public headers name must be in the library too.
full=$(dirname "$vorn")/internal/libdezoz2.so
nm -D --defined-only "$library" | awk '{ print $3 }' | sort -u > "$work/mangled"
c++filt < "$work/mangled" | LC_ALL=C sort -u > "$work/demangled"
nm -D --defined-only "$full" | awk '{ print $3 }' | c++filt | LC_ALL=C sort -u > "$work/all"
failures=0
missing() {
  echo "not exported: $1" >&2
  failures=$((failures + 1))
}
# Each symbol of the full library starting with $1 (fixed text) is exported.
expect_all() {
  awk -v p="$1" 'index($0, p) == 1' "$work/all" > "$work/wanted"
  [ -s "$work/wanted" ] || { missing "$1 (not defined at all)"; return; }
  LC_ALL=C comm -23 "$work/wanted" "$work/demangled" > "$work/lost"
  while IFS= read -r symbol; do missing "$symbol"; done < "$work/lost"
}

# Functions of include/vorn.h and vorn_buffer.h, by the name before their
# parameter list; vorn_buffer.h's live in vorn::Buffer.
for header in vorn.h vorn_buffer.h; do
  prefix="vorn::"
  [ "$header" = vorn_buffer.h ] && prefix="vorn::Buffer::"
  sed -n 's/^ *\(extern "C" \)\{0,1\}VORN_EXPORT [^(]*[ *&]\([A-Za-z_][A-Za-z0-9_]*\)(.*/\2/p' \
    "$root/include/$header" | sort -u > "$work/functions"
  [ -s "$work/functions" ] || missing "(no functions read from $header)"
  while read -r name; do
    case "$name" in
      vorn_register_module_v*) ;;  # defined by the add-on's own macro
      vorn_*|vrapi_*) expect_all "$name" ;;
      InitializeICUDirectory|SetDefaultTimeZone) expect_all "vorn::i18n::$name(" ;;
      *) expect_all "$prefix$name(" ;;
    esac
  done < "$work/functions"
done

# Classes of include/vorn.h: their members, vtables and type info.
sed -n 's/^ *\(class\|struct\) VORN_EXPORT \([A-Za-z_]*\).*/\2/p' "$root/include/vorn.h" |
  sort -u > "$work/classes"
[ -s "$work/classes" ] || missing "(no classes read from vorn.h)"
while read -r name; do
  grep -q "vorn::$name\b" "$work/all" || missing "vorn::$name (not defined at all)"
  for form in "vorn::$name::" "vtable for vorn::$name" "typeinfo for vorn::$name"; do
    grep -qF -- "$form" "$work/all" && expect_all "$form"
  done
done < "$work/classes"
expect_all "vorn::AsyncResource::CallbackScope::"

# The stable C interface, the engine's API and the two C libraries.
grep -o '\bvrapi_[a-z0-9_]*(' "$root/include/vorn_api.h" | tr -d '(' | sort -u |
  grep -v '^vrapi_register_module_v1$' > "$work/vrapi"
while read -r name; do
  grep -qx "$name" "$work/mangled" || missing "$name"
done < "$work/vrapi"
for form in 'v8::' 'vtable for v8::' 'typeinfo for v8::' 'orvex_' 'sylk_' 'vorndbg_'; do
  expect_all "$form"
done

# Internals stay inside: the environment and the binding registrations.
for name in 'vorn::Environment::' 'vorn::BaseObject::' 'vtable for vorn::AsyncWrap'; do
  if grep -qF "$name" "$work/demangled"; then
    echo "exported internal: $name" >&2
    failures=$((failures + 1))
  fi
done
if grep -q '^_register_' "$work/mangled"; then
  echo "exported internal: _register_*" >&2
  failures=$((failures + 1))
fi

[ "$failures" -eq 0 ] || exit 1

# A host built from the public headers alone links against the library
# and runs a script in an environment of its own.
cat > "$work/host.cc" <<'CC'
#include <vorn.h>
#include <cstdio>
int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  auto result =
      vorn::InitializeOncePerProcess(args, vorn::ProcessFlags::kNoFlags);
  if (result->early_return()) return result->exit_code();
  std::vector<std::string> errors;
  auto setup = vorn::CommonEnvironmentSetup::Create(
      result->platform(), &errors, result->args(), result->exec_args());
  if (!setup) {
    for (const std::string& e : errors) fprintf(stderr, "%s\n", e.c_str());
    return 1;
  }
  int code;
  {
    v8::Isolate* isolate = setup->isolate();
    v8::Locker locker(isolate);
    v8::Isolate::Scope isolate_scope(isolate);
    v8::HandleScope handle_scope(isolate);
    v8::Context::Scope context_scope(setup->context());
    if (vorn::LoadEnvironment(setup->env(), "console.log('host', 6 * 7);")
            .IsEmpty()) {
      return 1;
    }
    code = vorn::SpinEventLoop(setup->env()).FromMaybe(1);
  }
  setup.reset();
  vorn::TearDownOncePerProcess();
  return code;
}
CC
build=$(dirname "$vorn")
c++ -std=c++20 ${VORN_HOST_CXXFLAGS:-} -I"$root/include" -I"$root/engine/include" "$work/host.cc" \
  -o "$work/host" -L"$build" -ldezoz2 -Wl,-rpath,"$build"
out=$("$work/host")
[ "$out" = "host 42" ] || { echo "host printed: $out" >&2; exit 1; }
echo "library exports: ok ($(wc -l < "$work/mangled") symbols)"
