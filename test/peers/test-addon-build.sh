#!/usr/bin/env bash
# Add-ons written by a user from the public headers alone. A C++ one built with
# Debian's g++ against include/ and the engine's headers, linked to
# libdezoz2.so, then required by name and by process.dlopen; a C one of the
# stable interface built with cc.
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

# A C add-on of the stable interface: vorn_api.h alone, a plain
# `cc -shared`, no runtime library named; the symbols come from the runtime.
cat > "$work/doubler.c" <<'C'
#include <vorn_api.h>

static vrapi_value Double(vrapi_env env, vrapi_callback_info info) {
  size_t argc = 1;
  vrapi_value arg, result;
  double d = 0;
  vrapi_get_cb_info(env, info, &argc, &arg, NULL, NULL);
  if (vrapi_get_value_double(env, arg, &d) != vrapi_ok) {
    vrapi_throw_type_error(env, "ERR_NOT_NUMBER", "a number, please");
    return NULL;
  }
  vrapi_create_double(env, d * 2, &result);
  return result;
}

VRAPI_MODULE_INIT() {
  vrapi_value fn;
  vrapi_create_function(env, "double", VRAPI_AUTO_LENGTH, Double, NULL, &fn);
  vrapi_set_named_property(env, exports, "double", fn);
  return exports;
}
C
cc -shared -fPIC -Wall -Werror -o "$work/doubler.vorn" "$work/doubler.c" \
  -I"$root/include"
got=$("$vorn" -e "const d = require('./doubler.vorn');
let code; try { d.double('x'); } catch (e) { code = e.code; }
console.log(d.double(21), code)")
[ "$got" = "42 ERR_NOT_NUMBER" ] || { echo "FAIL: C add-on gave [$got]" >&2; exit 1; }
echo ok
