/* References, externals and wraps: a table of calls and statuses, and
   functions whose finalizers count how often they ran. */
#include <stdio.h>
#include <string.h>

#include "vorn_api.h"

static char failures[2048];
static int finalized;
static vrapi_ref weak;

static void expect(const char* what, vrapi_status got, vrapi_status want) {
  if (got != want) {
    size_t used = strlen(failures);
    snprintf(failures + used, sizeof(failures) - used, "%s: %d (want %d); ",
             what, (int)got, (int)want);
  }
}

static void CountFinalize(vrapi_env env, void* data, void* hint) {
  finalized++;
}

static vrapi_value Text(vrapi_env env, const char* s) {
  vrapi_value v;
  vrapi_create_string_utf8(env, s, VRAPI_AUTO_LENGTH, &v);
  return v;
}

static vrapi_value Int(vrapi_env env, int i) {
  vrapi_value v;
  vrapi_create_int32(env, i, &v);
  return v;
}

static vrapi_value Arg(vrapi_env env, vrapi_callback_info info) {
  size_t argc = 1;
  vrapi_value arg = NULL;
  vrapi_get_cb_info(env, info, &argc, &arg, NULL, NULL);
  return arg;
}

static vrapi_value RunTable(vrapi_env env, vrapi_callback_info info) {
  vrapi_value num, str, obj, sym, got, ext;
  vrapi_ref ref;
  uint32_t count;
  void* data;
  vrapi_valuetype type;
  failures[0] = '\0';
  vrapi_create_double(env, 1, &num);
  str = Text(env, "s");
  vrapi_create_object(env, &obj);
  vrapi_get_global(env, &sym);
  vrapi_get_named_property(env, sym, "Symbol", &sym);
  vrapi_call_function(env, sym, sym, 0, NULL, &sym);

  expect("reference to a number", vrapi_create_reference(env, num, 1, &ref), 1);
  expect("reference to a string", vrapi_create_reference(env, str, 1, &ref), 1);
  expect("reference to a symbol", vrapi_create_reference(env, sym, 0, &ref), 0);
  expect("symbol kept at count 0", vrapi_get_reference_value(env, ref, &got), 0);
  expect("symbol value", got != NULL ? 0 : 1, 0);
  vrapi_delete_reference(env, ref);
  expect("reference null result", vrapi_create_reference(env, obj, 0, NULL), 1);
  expect("reference at 0", vrapi_create_reference(env, obj, 0, &ref), 0);
  expect("unref at 0", vrapi_reference_unref(env, ref, &count), 9);
  expect("ref", vrapi_reference_ref(env, ref, &count), 0);
  expect("count 1", count == 1 ? 0 : 1, 0);
  expect("unref to 0", vrapi_reference_unref(env, ref, &count), 0);
  expect("unref again", vrapi_reference_unref(env, ref, NULL), 9);
  expect("value", vrapi_get_reference_value(env, ref, &got), 0);
  expect("value is the object", got != NULL ? 0 : 1, 0);
  expect("delete", vrapi_delete_reference(env, ref), 0);
  expect("delete null", vrapi_delete_reference(env, NULL), 1);

  expect("wrap a string", vrapi_wrap(env, str, &finalized, NULL, NULL, NULL), 1);
  expect("wrap with result, no callback",
         vrapi_wrap(env, obj, &finalized, NULL, NULL, &ref), 1);
  expect("wrap", vrapi_wrap(env, obj, &finalized, NULL, NULL, NULL), 0);
  expect("wrap twice", vrapi_wrap(env, obj, &finalized, NULL, NULL, NULL), 1);
  expect("unwrap", vrapi_unwrap(env, obj, &data), 0);
  expect("unwrap gives the pointer", data == &finalized ? 0 : 1, 0);
  expect("remove", vrapi_remove_wrap(env, obj, NULL), 0);
  expect("unwrap after remove", vrapi_unwrap(env, obj, &data), 1);
  expect("wrap again", vrapi_wrap(env, obj, NULL, NULL, NULL, NULL), 0);

  expect("external", vrapi_create_external(env, NULL, NULL, NULL, &ext), 0);
  vrapi_typeof(env, ext, &type);
  expect("typeof external", type == vrapi_external ? 0 : 1, 0);
  data = &data;
  expect("external data", vrapi_get_value_external(env, ext, &data), 0);
  expect("null data kept", data == NULL ? 0 : 1, 0);
  expect("external of an object", vrapi_get_value_external(env, obj, &data), 1);

  return Text(env, failures);
}

/* wrap(object): wrapped with a counting finalizer, no reference kept. */
static vrapi_value Wrap(vrapi_env env, vrapi_callback_info info) {
  return Int(env, vrapi_wrap(env, Arg(env, info), &finalized, CountFinalize,
                             NULL, NULL));
}

static vrapi_value RemoveWrap(vrapi_env env, vrapi_callback_info info) {
  return Int(env, vrapi_remove_wrap(env, Arg(env, info), NULL));
}

static vrapi_value External(vrapi_env env, vrapi_callback_info info) {
  vrapi_value ext;
  vrapi_create_external(env, &finalized, CountFinalize, NULL, &ext);
  return ext;
}

/* holdWeakly(object): a count-0 reference; weakValue() reads it back. */
static vrapi_value HoldWeakly(vrapi_env env, vrapi_callback_info info) {
  return Int(env, vrapi_create_reference(env, Arg(env, info), 0, &weak));
}

static vrapi_value WeakValue(vrapi_env env, vrapi_callback_info info) {
  vrapi_value value;
  vrapi_get_reference_value(env, weak, &value);
  return value != NULL ? value : Text(env, "collected");
}

static vrapi_value Finalized(vrapi_env env, vrapi_callback_info info) {
  return Int(env, finalized);
}

static void Export(vrapi_env env, vrapi_value exports, const char* name,
                   vrapi_callback cb) {
  vrapi_value fn;
  vrapi_create_function(env, name, VRAPI_AUTO_LENGTH, cb, NULL, &fn);
  vrapi_set_named_property(env, exports, name, fn);
}

VRAPI_MODULE_INIT() {
  Export(env, exports, "runTable", RunTable);
  Export(env, exports, "wrap", Wrap);
  Export(env, exports, "removeWrap", RemoveWrap);
  Export(env, exports, "external", External);
  Export(env, exports, "holdWeakly", HoldWeakly);
  Export(env, exports, "weakValue", WeakValue);
  Export(env, exports, "finalized", Finalized);
  return exports;
}
