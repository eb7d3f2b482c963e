/* Errors, coercions, arrays, symbols and versions: calls and statuses. */
#include <stdio.h>
#include <string.h>

#include "vorn_api.h"

static char failures[2048];

static void expect(const char* what, vrapi_status got, vrapi_status want) {
  if (got != want) {
    size_t used = strlen(failures);
    snprintf(failures + used, sizeof(failures) - used, "%s: %d (want %d); ",
             what, (int)got, (int)want);
  }
}

static vrapi_value RunTable(vrapi_env env, vrapi_callback_info info) {
  vrapi_value num, str, sym, arr, obj, v, taken;
  bool b = false;
  uint32_t u = 0;
  failures[0] = '\0';
  vrapi_create_double(env, 2, &num);
  vrapi_create_string_utf8(env, "m", VRAPI_AUTO_LENGTH, &str);
  vrapi_create_array(env, &arr);
  vrapi_create_object(env, &obj);

  expect("version", vrapi_get_version(env, &u), 0);
  expect("version is 8", u == 8 ? 0 : 1, 0);
  expect("symbol with a number", vrapi_create_symbol(env, num, &sym), 3);
  expect("symbol", vrapi_create_symbol(env, str, &sym), 0);
  expect("error with a number message", vrapi_create_error(env, NULL, num, &v), 3);
  expect("range error with a number code", vrapi_create_range_error(env, num, str, &v), 3);
  expect("type error", vrapi_create_type_error(env, str, str, &v), 0);
  expect("is_error", vrapi_is_error(env, v, &b), 0);
  expect("is an error", b ? 0 : 1, 0);
  vrapi_is_error(env, obj, &b);
  expect("object is no error", b ? 1 : 0, 0);
  expect("length of an object", vrapi_get_array_length(env, obj, &u), 8);
  vrapi_set_element(env, arr, 2, num);
  expect("length", vrapi_get_array_length(env, arr, &u), 0);
  expect("length is 3", u == 3 ? 0 : 1, 0);
  expect("element", vrapi_get_element(env, arr, 2, &v), 0);
  expect("strict equals", vrapi_strict_equals(env, v, num, &b), 0);
  expect("equal", b ? 0 : 1, 0);
  expect("new with a non-function", vrapi_new_instance(env, num, 0, NULL, &v), 1);
  expect("coerce to bool", vrapi_coerce_to_bool(env, sym, &v), 0);
  expect("coerce a symbol to number", vrapi_coerce_to_number(env, sym, &v), 6);
  expect("pending after", vrapi_is_exception_pending(env, &b), 0);
  expect("is pending", b ? 0 : 1, 0);
  vrapi_get_and_clear_last_exception(env, &taken);
  expect("coerce to string", vrapi_coerce_to_string(env, num, &v), 0);
  expect("coerce undefined to object",
         (vrapi_get_undefined(env, &v), vrapi_coerce_to_object(env, v, &v)), 2);
  vrapi_get_and_clear_last_exception(env, &taken);
  expect("has_named_property", vrapi_has_named_property(env, arr, "length", &b), 0);
  expect("has length", b ? 0 : 1, 0);

  vrapi_create_string_utf8(env, failures, VRAPI_AUTO_LENGTH, &v);
  return v;
}

/* new.target of the call, or null. */
static vrapi_value NewTarget(vrapi_env env, vrapi_callback_info info) {
  vrapi_value target, result;
  vrapi_get_new_target(env, info, &target);
  vrapi_get_boolean(env, target != NULL, &result);
  return result;
}

VRAPI_MODULE_INIT() {
  vrapi_value fn;
  vrapi_create_function(env, "runTable", VRAPI_AUTO_LENGTH, RunTable, NULL, &fn);
  vrapi_set_named_property(env, exports, "runTable", fn);
  vrapi_create_function(env, "hasNewTarget", VRAPI_AUTO_LENGTH, NewTarget, NULL, &fn);
  vrapi_set_named_property(env, exports, "hasNewTarget", fn);
  return exports;
}
