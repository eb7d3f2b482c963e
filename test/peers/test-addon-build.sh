#!/usr/bin/env bash
# An add-on written by a user from the public headers alone: built with
# Debian's g++ against include/ and the engine's headers, linked to
# libdezoz2.so, then required by name and by process.dlopen.
# Usage: test-addon-build.sh VORN FIXTURES
set -euo pipefail

vorn=$(readlink -f "$1")
root=$(cd "$2/../.." && pwd)
build=$(dirname "$vorn")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat > "$work/greeter.cc" <<'CC'
#include <vorn.h>

static void Greet(const v8::FunctionCallbackInfo<v8::Value>& args) {
  v8::Isolate* isolate = args.GetIsolate();
  v8::String::Utf8Value who(isolate, args[0]);
  std::string text = std::string("hello, ") + *who;
  args.GetReturnValue().Set(
      v8::String::NewFromUtf8(isolate, text.c_str()).ToLocalChecked());
}

static void Init(v8::Local<v8::Object> exports, v8::Local<v8::Value> module,
                 v8::Local<v8::Context> context, void* priv) {
  exports->Set(context,
               v8::String::NewFromUtf8Literal(context->GetIsolate(), "greet"),
               v8::Function::New(context, Greet).ToLocalChecked()).Check();
}

VORN_MODULE_CONTEXT_AWARE(greeter, Init)
CC

g++ -std=c++17 -shared -fPIC -o "$work/greeter.vorn" "$work/greeter.cc" \
  -I"$root/include" -I"$root/engine/include" -L"$build" -ldezoz2 \
  -Wl,-rpath,"$build"

cd "$work"
got=$("$vorn" -e "console.log(require('./greeter.vorn').greet('world'))")
[ "$got" = "hello, world" ] || { echo "FAIL: require gave [$got]" >&2; exit 1; }
got=$("$vorn" -e "const m = { exports: {} };
process.dlopen(m, '$work/greeter.vorn');
console.log(m.exports.greet(42))")
[ "$got" = "hello, 42" ] || { echo "FAIL: dlopen gave [$got]" >&2; exit 1; }
echo ok
